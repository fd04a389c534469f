// The send menu (F4 and the BBS downloads), the preparation of the file to
// send that Alt-3 shares, and the ASCII send of a text file line by line.
#include <algorithm>
#include <limits>

#include "core/core.h"
#include "core/text.h"
#include "tools/tools.h"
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

void openInputFile(Nodus& n) {
  TerminalState& t = n.st;
  t.fileLength = 0;
  n.transferFile.close();
  t.openFileName = t.fileName;
  n.transferFile.openReadText(n.files.resolve(t.fileName));
  // Beyond the 32-bit field a file is simply "too large".
  t.fileLength = int32_t(std::min<int64_t>(n.transferFile.length(), std::numeric_limits<int32_t>::max()));
  if (t.fileLength == 0) {
    n.transferFile.close();
    endTransfer(n);
  }
}

void sendTextFile(Nodus& n) {
  TerminalState& t = n.st;
  while (t.transferMode == 3) {
    while (!n.transferFile.atEnd() && n.con.readKey() != t.ESC) {
      t.outText = n.transferFile.readLine();
      sendLine(n);
    }
    endTransfer(n);
  }
}

}  // namespace nodus
