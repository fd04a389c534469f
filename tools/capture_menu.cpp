// PLACEHOLDER: not built yet; its issue replaces this file.
#include "tools/tools.h"

namespace nodus {

void captureMenu(Nodus&) {}
void prepareResume(Nodus&) {}

}  // namespace nodus
