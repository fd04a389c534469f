// The disconnect sequence for the TNC (three Ctrl-C with guard times, then
// "d") and the timed pause it is built from.
#include "bbs/bbs.h"
#include "core/core.h"

namespace nodus {

void disconnectLink(Nodus& n) {
  TerminalState& t = n.st;
  n.con.printLine(" Disconnetto...");
  pause(n, 10);
  for (int i = 0; i < 3; ++i) {
    t.txChar = t.ETX;
    sendChar(n);
    pause(n, 4);
  }
  pause(n, 10);
  pause(n, 10);
  t.outText = "d" + t.CR;
  sendText(n);
}

// Measured on the monotonic clock, so midnight does not shorten or stretch
// it. Neither keys nor link data are read; the link keeps queueing.
void pause(Nodus& n, int32_t tenths) {
  const double end = n.clock.monotonicSeconds() + tenths / 10.0;
  while (n.clock.monotonicSeconds() < end) idleWait(n, end);
}

}  // namespace nodus
