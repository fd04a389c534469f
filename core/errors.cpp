// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

bool onError(Nodus&, int) { return false; }

}  // namespace nodus
