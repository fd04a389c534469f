// Operator menus and local tools: the capture menu, the ASCII send, the status screen,
// the review and alarm questions, the DOS menu and the hex analyser.
#pragma once
#include "core/nodus.h"

namespace nodus {

// --- capture menu (capture_menu.cpp)
void captureMenu(Nodus& n);
void prepareResume(Nodus& n);

// --- ASCII send (ascii_send.cpp)
void sendTextFile(Nodus& n);

// --- review buffer and alarm questions (review_menus.cpp)
void askBuffers(Nodus& n);
void askAlarm(Nodus& n);

// --- the local DOS menu (dos_menu.cpp)
void runDosMenu(Nodus& n);

// --- status screen (status_screen.cpp)
void showStatusScreen(Nodus& n);

// --- hex analyser (hex_analyser.cpp)
void hexAnalyser(Nodus& n);

}  // namespace nodus
