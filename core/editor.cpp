// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

void editLine(Nodus&) {}

}  // namespace nodus
