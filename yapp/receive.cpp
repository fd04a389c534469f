// PLACEHOLDER: not built yet; its issue replaces this file.
#include "yapp/yapp.h"

namespace nodus {

void yappReceiveLoop(Nodus&) {}
void receiveFile(Nodus&) {}
void detectAutoYapp(Nodus&) {}
void openTransferFile(Nodus&) {}
void stripPath(Nodus&) {}

}  // namespace nodus
