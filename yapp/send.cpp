// PLACEHOLDER: not built yet; its issue replaces this file.
#include "yapp/yapp.h"

namespace nodus {

void yappSend(Nodus&) {}
void checkResumeRequest(Nodus&) {}
void sendDataBlock(Nodus&, char, int) {}
void pollDuringSend(Nodus&) {}

}  // namespace nodus
