// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

void runProgram(Nodus&) {}
void openLink(Nodus&) {}
void initTnc(Nodus&) {}
bool waitForTnc(Nodus&) { return true; }
void askSpeed(Nodus&) {}
void confirmExit(Nodus&) {}
void closeEverything(Nodus&) {}

}  // namespace nodus
