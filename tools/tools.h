// Operator menus and local tools: capture and send menus, file checks, the
// status screen, the hex analyser and the listing of a received file.
#pragma once
#include "core/nodus.h"

namespace nodus {

// --- capture menu (capture_menu.cpp)
void captureMenu(Nodus& n);
void prepareResume(Nodus& n);
// The menus' "Comando al BBS" line, sent to the link (not shown) when given.
void sendRemoteCommand(Nodus& n);

// --- send menu and ASCII send (send_menu.cpp)
void sendMenu(Nodus& n);
void openSendFile(Nodus& n);
void openInputFile(Nodus& n);
void sendTextFile(Nodus& n);

// --- file checks (file_checks.cpp)
void fileExists(Nodus& n);
void requireNoFile(Nodus& n);
void requireFile(Nodus& n);
void showEscHint(Nodus& n);
// Shows outText and, with a station connected in BBS mode, sends it there.
void reportLine(Nodus& n);

// --- status screen (status_screen.cpp)
void showStatusScreen(Nodus& n);

// --- hex analyser and listing (hex_analyser.cpp)
void hexAnalyser(Nodus& n);
void listTransferFile(Nodus& n);

}  // namespace nodus
