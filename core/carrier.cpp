// Carrier supervision: the snapshot of DCD that decides whether messages go
// to a remote station, and the disconnect test of the transfers.
#include "core/core.h"

namespace nodus {

void checkCarrier(Nodus& n) {
  TerminalState& t = n.st;
  t.remoteConnected = 0;
  t.noCarrier = n.link.dcd() ? 0 : 128;
  if (t.noCarrier == 0 && t.bbsMode == 1) t.remoteConnected = 1;
}

void testDisconnect(Nodus& n) {
  TerminalState& t = n.st;
  t.linkLost = 0;
  if (!n.link.dcd()) {
    n.con.printLine();
    n.con.printLine(" *** Disconnesso !!!");
    n.con.printLine();
    t.linkLost = 1;
  }
}

}  // namespace nodus
