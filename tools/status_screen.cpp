// PLACEHOLDER: not built yet; its issue replaces this file.
#include "tools/tools.h"

namespace nodus {

void showStatusScreen(Nodus&) {}

}  // namespace nodus
