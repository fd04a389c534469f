// PLACEHOLDER: not built yet; its issue replaces this file.
#include "bbs/bbs.h"

namespace nodus {

void runDosCommand(Nodus&) {}
void runShell(Nodus&) {}
void runDosMenu(Nodus&) {}

}  // namespace nodus
