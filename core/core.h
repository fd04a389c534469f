// Routines of the terminal core: start-up and exit, link output, the main
// loop, keys and the line editor, review buffers and alarm, carrier and errors.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/nodus.h"

namespace nodus {

// --- start-up and exit (startup.cpp)
// Start-up from step 6 on (the record is initialised by initTerminalState),
// then the main loop; returns when the program ends.
void runProgram(Nodus& n);
void openLink(Nodus& n);
void initTnc(Nodus& n);
// The power check; false when the operator left with Esc.
bool waitForTnc(Nodus& n);
void askSpeed(Nodus& n);
void confirmExit(Nodus& n);
// Closes every file and the link.
void closeEverything(Nodus& n);

// --- output (output.cpp)
void sendChar(Nodus& n);
void sendText(Nodus& n);
void sendLine(Nodus& n);

// --- main loop (main_loop.cpp)
void mainLoop(Nodus& n);
void onLineReceived(Nodus& n);
void speakLine(Nodus& n);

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

// --- review buffers and alarm (review.cpp)
void addToReview(Nodus& n);
void checkRollover(Nodus& n);
void checkAlarm(Nodus& n);
void showReview(Nodus& n);
void askBuffers(Nodus& n);
void askAlarm(Nodus& n);

// --- carrier and errors (carrier.cpp, errors.cpp)
void checkCarrier(Nodus& n);
void testDisconnect(Nodus& n);
// Reports a failure and returns true when the program goes on at bbsPrompt,
// false for the top of the main loop.
bool onError(Nodus& n, int code);

// --- waiting and questions (input.cpp)
// One rest of a polling loop that found nothing to do: blocks in poll() on
// the link and the keyboard for at most ms milliseconds; the link keeps
// filling its receive queue.
void idleWait(Nodus& n, int ms = 10);
// Waits for one key (empty text never returned).
std::string waitKey(Nodus& n);
// A line prompt: the prompt, then the typed line with echo, unchanged.
// A secret (the remote DOS key) is echoed as asterisks, so that nobody
// looking at the screen reads it.
enum class Echo { plain, masked };
std::string askLine(Nodus& n, std::string_view prompt, Echo echo = Echo::plain);
// A value prompt: as askLine, with leading and trailing blanks dropped.
std::string askValue(Nodus& n, std::string_view prompt, Echo echo = Echo::plain);

}  // namespace nodus
