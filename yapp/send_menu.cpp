// The send menu (F4 and the BBS downloads) and the preparation of the file
// a YAPP or ASCII send reads.
#include "base/text.h"
#include "core/core.h"
#include "yapp/yapp.h"

namespace nodus {

void sendMenu(Nodus& n) {
  TerminalState& t = n.st;
  checkCarrier(n);
  if (t.remoteConnected == 1) {
    t.transferMode = 1;
    openSendFile(n);
    return;
  }
  n.con.printLine();
  std::string answer = upperAscii(askLine(n, "  Invio - Ret=Ascii  Y=Yapp "));
  t.transferMode = answer == "Y" ? 1 : 3;
  t.remoteCommand = askLine(n, "  Comando al BBS ? Ret=Nessuno ");
  t.fileName = askLine(n, "  Nome del file ? Ret=Esce ");
  openSendFile(n);
}

void openSendFile(Nodus& n) {
  TerminalState& t = n.st;
  if (t.fileName.empty()) {
    endTransfer(n);
    return;
  }
  requireFile(n);
  if (t.fileFound == 0) {
    endTransfer(n);
    return;
  }
  sendRemoteCommand(n);
  t.listAfterTransfer = 0;
  showEscHint(n);
  openInputFile(n);
  if (t.transferMode != 1) return;
  // The header's size field has room for seven digits.
  if (t.fileLength > 9999999) {
    t.outText = " File troppo grande per Yapp (max 9999999 bytes) !!";
    reportLine(n);
    // Refused before any announcement: nothing is reported as a failed send.
    t.fileLength = 0;
    endTransfer(n);
    return;
  }
  openTransferFile(n);
}

}  // namespace nodus
