// PLACEHOLDER: not built yet; its issue replaces this file.
#include "tools/tools.h"

namespace nodus {

void sendMenu(Nodus&) {}
void openSendFile(Nodus&) {}
void openInputFile(Nodus&) {}
void sendTextFile(Nodus&) {}

}  // namespace nodus
