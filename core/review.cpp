// The review buffers of recent traffic (rollover, and their contents shown by
// Up and Down) and the alarm string that beeps on a matching line.
#include "base/text.h"
#include "core/core.h"

namespace nodus {

void addToReview(Nodus& n) {
  TerminalState& t = n.st;
  t.reviewCurrent += t.rxBuffer + t.LF;
}

void checkRollover(Nodus& n) {
  TerminalState& t = n.st;
  if (float(t.reviewCurrent.size()) > t.bufferLimit) {
    t.reviewPrevious = std::move(t.reviewCurrent);
    t.reviewCurrent.clear();
  }
}

void checkAlarm(Nodus& n) {
  TerminalState& t = n.st;
  if (t.alarmOn == 1 && upperAscii(t.rxBuffer).find(t.alarmText) != std::string::npos)
    for (int i = 0; i < 3; ++i) n.con.beep();
}

void showReview(Nodus& n) {
  TerminalState& t = n.st;
  if (t.keyCode == keyCodeOf(scan::down)) n.con.print(t.reviewPrevious);
  n.con.print(t.reviewCurrent);
  n.con.print(t.rxBuffer);
  t.keyText.clear();
}

}  // namespace nodus
