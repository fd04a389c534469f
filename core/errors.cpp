// The error handler: reports a failure with its number, to the station too
// when one is connected in BBS mode, and names the recovery point.
#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"

namespace nodus {

bool onError(Nodus& n, int code) {
  TerminalState& t = n.st;
  // endTransfer empties the name, and the missing-path message needs it.
  const std::string name = t.fileName;

  // A failure while the handler itself works (closing the transfer file,
  // reaching the station) is not reported again: the original message goes
  // to the screen only and the program goes on at the top of the main loop.
  bool handlerFailed = false;
  try {
    endTransfer(n);
  } catch (const Failure&) {
    // Whatever endTransfer did not get to: no transfer may run on.
    n.transferFile.closeQuietly();
    t.transferMode = 0;
    handlerFailed = true;
  }

  n.con.printLine();
  if (code == err::pathNotFound)
    t.outText = t.CR + " " + name + " ??  File o dir Inesistente !!!" + t.CR;
  else
    t.outText = " ERRORE " + numberText(code) + "  !!!!!" + t.CR;

  bool shown = false;
  if (!handlerFailed) {
    try {
      checkCarrier(n);
      if (t.remoteConnected == 1) {
        shown = true;  // sendLine shows the message before it sends anything
        sendLine(n);
        return true;
      }
    } catch (const Failure&) {
    }
  }
  if (!shown) n.con.printLine(t.outText);
  return false;
}

}  // namespace nodus
