// The disconnect sequence for the TNC (three Ctrl-C with guard times, then
// "d"), the escape to command mode it starts with, and the timed pause they
// are built from.
#include "bbs/bbs.h"
#include "core/core.h"

namespace nodus {

void disconnectLink(Nodus& n) {
  TerminalState& t = n.st;
  n.con.printLine(" Disconnetto...");
  escapeToCommandMode(n);
  pause(n, 10);
  t.outText = "d" + t.CR;
  sendText(n);
}

void escapeToCommandMode(Nodus& n) {
  TerminalState& t = n.st;
  pause(n, 10);
  for (int i = 0; i < 3; ++i) {
    t.txChar = t.ETX;
    sendChar(n);
    pause(n, 4);
  }
  pause(n, 10);
}

// Measured on the monotonic clock, so midnight does not shorten or stretch
// it. Neither keys nor link data are read; the link keeps queueing.
void pause(Nodus& n, int32_t tenths) {
  const double end = n.clock.monotonicSeconds() + tenths / 10.0;
  while (n.clock.monotonicSeconds() < end) idleWait(n, end);
}

}  // namespace nodus
