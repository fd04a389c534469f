// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

void sendChar(Nodus&) {}
void sendText(Nodus&) {}
void sendLine(Nodus&) {}

}  // namespace nodus
