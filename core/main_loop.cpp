// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

void mainLoop(Nodus&) {}
void onLineReceived(Nodus&) {}
void speakLine(Nodus&) {}

}  // namespace nodus
