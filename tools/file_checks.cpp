// PLACEHOLDER: not built yet; its issue replaces this file.
#include "tools/tools.h"

namespace nodus {

void fileExists(Nodus&) {}
void requireNoFile(Nodus&) {}
void requireFile(Nodus&) {}
void showEscHint(Nodus&) {}

}  // namespace nodus
