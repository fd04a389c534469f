// The top of the program: start-up and exit, the main loop with its
// recovery points, the key table and the line editor.
#pragma once
#include <cstdint>
#include <span>

#include "core/nodus.h"

namespace nodus {

// --- start-up and exit (startup.cpp)
// Start-up once the record is initialised by initTerminalState: the link,
// the screen, the power check and the TNC, then the main loop; returns when
// the program ends.
void runProgram(Nodus& n);
void openLink(Nodus& n);
void initTnc(Nodus& n);
// The power check; false when the operator left with Esc.
bool waitForTnc(Nodus& n);
void askSpeed(Nodus& n);
void confirmExit(Nodus& n);
// Closes every file and the link.
void closeEverything(Nodus& n);

// --- main loop (main_loop.cpp)
void mainLoop(Nodus& n);

// --- keys and editor (keys.cpp, editor.cpp)
void dispatchKey(Nodus& n);
// One row of the key table: it acts when keyCode holds its code.
struct KeyRow {
  int32_t code;
  void (*action)(Nodus&);
};
// The rows in the order dispatchKey tries them within one pass.
std::span<const KeyRow> keyTable();
void handleTypedKey(Nodus& n);
void editLine(Nodus& n);
void setTncClock(Nodus& n);

}  // namespace nodus
