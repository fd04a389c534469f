// PLACEHOLDER: not built yet; its issue replaces this file.
#include "yapp/yapp.h"
#include "platform/failure.h"

namespace nodus {

void readLinkByte(Nodus&) {}
void armWatchdog(Nodus&) {}
void onWatchdog(Nodus&) {}
bool checkWatchdog(Nodus&) { return false; }
void endTransfer(Nodus&) {}
void abortByUser(Nodus&) { throw TransferAbandoned{}; }
void showAbort(Nodus&) {}
void showKeyboardDisabled(Nodus&) {}

}  // namespace nodus
