// DOS commands for the operator, the BBS and remote DOS mode: runDosCommand
// with its shortcuts and its captured mode ("0.0" read back to the station),
// and runShell beneath it.
#include "base/text.h"
#include "core/core.h"

namespace nodus {

void runDosCommand(Nodus& n) {
  TerminalState& t = n.st;
  t.commandText = upperAscii(t.commandText);
  if (t.commandText == "A") t.commandText = "dir A:\\";
  if (t.commandText == "B") t.commandText = "dir B:\\";
  if (t.commandText == "C") t.commandText = "dir C:\\";
  if (t.commandText == "D") t.commandText = "dir D:\\";
  if (t.commandText == "W") t.commandText = "dir/w C:\\";
  if (t.commandText == "*" && t.remoteDosActive == 0) {
    std::string answer = askLine(n, " ATTENZIONE !!  p=Cancella Tutti i files Cat*.*  Ret=Esce ");
    if (answer != "P" && answer != "p") return;
    t.captureNumber = 0;
    t.captureNumberText = "0";
    t.commandText = "del cat*.*";
  }

  checkCarrier(n);
  if (t.remoteDosActive == 0 && t.remoteConnected == 0) {
    runShell(n);
    return;
  }

  // Captured mode: the redirection goes right after the first word.
  t.commandText += ' ';
  size_t blank = t.commandText.find(' ');
  t.commandText = t.commandText.substr(0, blank + 1) + "> 0.0" + t.commandText.substr(blank);
  // The file the command writes, even when the command changes directory.
  const fs::path output = n.files.resolve("0.0");
  runShell(n);

  DosFile file;
  file.openReadText(output);
  bool stop = false;
  while (!stop && !file.atEnd()) {
    std::string line = file.readLine();
    if (n.con.readKey() == t.ESC) stop = true;
    checkCarrier(n);
    if (t.remoteConnected == 1 && n.link.bytesWaiting() > 0) {
      char byte = char(n.link.readByte());
      if (byte == 'Y' || byte == 'y') {
        t.outText = t.CR + " ** Abort !!";
        sendLine(n);
        break;
      }
    }
    if (t.remoteDosActive == 1 || t.remoteConnected == 1) {
      t.outText = line;
      sendLine(n);
    }
  }
  file.close();

  // "0.0" is left holding these words, the answer to a later unknown command.
  t.commandText = "echo > 0.0  Comando_Errato!! ";
  runShell(n);
}

void runShell(Nodus& n) { n.shell.run(n.st.commandText); }

}  // namespace nodus
