// The three routines through which every subsystem writes to the TNC.
// Kept apart because the device time-out is handled here, in place.
#include "base/failure.h"
#include "core/core.h"

namespace nodus {

// The DOS program counted idly before each character to pace the TNC; the
// link's own buffering and clear-to-send do that here, so there is no pause.
void sendChar(Nodus& n) {
  // A false write is the device time-out: clear-to-send stayed off. The same
  // character goes again, silently, for as long as the TNC holds it off. A
  // link that is closed (a speed the port refused, a device gone) takes
  // nothing and ends the wait.
  for (;;) {
    if (!n.link.isOpen()) throw Failure(err::deviceUnavailable, "link closed");
    if (n.link.write(n.st.txChar)) return;
    idleWait(n);
  }
}

void sendText(Nodus& n) {
  TerminalState& t = n.st;
  const std::string text = t.outText;
  for (char c : text) {
    t.txChar.assign(1, c);
    sendChar(n);
  }
}

void sendLine(Nodus& n) {
  TerminalState& t = n.st;
  n.con.printLine(t.outText);
  t.outText += t.CR;
  sendText(n);
}

}  // namespace nodus
