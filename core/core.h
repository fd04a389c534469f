// Routines of the terminal core: link output, received lines, review buffers
// and alarm, carrier and errors, the transfer file and the DOS command runner.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/nodus.h"

namespace nodus {

// --- output (output.cpp)
void sendChar(Nodus& n);
void sendText(Nodus& n);
void sendLine(Nodus& n);

// --- review buffers and alarm (review.cpp)
void addToReview(Nodus& n);
void checkRollover(Nodus& n);
void checkAlarm(Nodus& n);
// Shows the review buffers (the previous one too for cursor up) below what
// is on the screen.
void showReview(Nodus& n);

// --- received lines (received_line.cpp)
void onLineReceived(Nodus& n);
void speakLine(Nodus& n);

// --- carrier and errors (carrier.cpp, errors.cpp)
void checkCarrier(Nodus& n);
void testDisconnect(Nodus& n);
// Reports a failure and returns true when the program goes on at bbsPrompt,
// false for the top of the main loop.
bool onError(Nodus& n, int code);

// --- the transfer file (transfer_file.cpp)
// Thrown where a YAPP routine gives up after endTransfer has run.
struct TransferAbandoned {};
// The menus' "Comando al BBS" line, sent to the link (not shown) when given.
void sendRemoteCommand(Nodus& n);
void openTransferFile(Nodus& n);
void openInputFile(Nodus& n);
void endTransfer(Nodus& n);
void fileExists(Nodus& n);
void requireNoFile(Nodus& n);
// requireNoFile, and endTransfer when the file is there already: true then,
// and the new file must not be written.
bool refuseExistingFile(Nodus& n);
void requireFile(Nodus& n);
void showEscHint(Nodus& n);
// Shows outText and, with a station connected in BBS mode, sends it there.
void reportLine(Nodus& n);
void listTransferFile(Nodus& n);

// --- DOS commands (dos_runner.cpp)
void runDosCommand(Nodus& n);
void runShell(Nodus& n);

// --- waiting and questions (input.cpp)
// One rest of a polling loop that found nothing to do: sleeps in one poll()
// on the link, the terminal and the wake-up descriptor until something comes,
// a modem line changes, or the nearest deadline falls due (`until`, the
// caller's own in monotonic seconds, or one of the link's or the screen's).
// The link keeps filling its receive queue.
void idleWait(Nodus& n, double until = WaitSet::kNever);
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
