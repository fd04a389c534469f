// The transfer file: opening and closing it (endTransfer, the one closing
// routine of every transfer), the file-name checks made before a file is
// received or sent with their report, the Esc hint, and the listing of the
// file a reception or capture has just written.
#include <exception>
#include <filesystem>
#include <limits>

#include "base/failure.h"
#include "core/core.h"
#include "dos/dos_shell.h"

namespace nodus {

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

void sendRemoteCommand(Nodus& n) {
  TerminalState& t = n.st;
  if (t.remoteCommand.empty()) return;
  t.outText = t.remoteCommand + t.CR;
  sendText(n);
}

void openTransferFile(Nodus& n) {
  TerminalState& t = n.st;
  t.openFileName = t.fileName;
  n.transferFile.close();
  n.transferFile.openByteAccess(n.files.resolve(t.fileName));
}

void endTransfer(Nodus& n) {
  TerminalState& t = n.st;
  // A failure while telling the station or closing the file (the link gone,
  // the disk full) still ends the transfer: the file is closed and the fields
  // reset before the first such failure is passed on.
  std::exception_ptr failed;
  auto attempt = [&](const auto& step) {
    try {
      step();
    } catch (const Failure&) {
      if (!failed) failed = std::current_exception();
    }
  };
  // The file first: every byte received is on disk whatever the station
  // does with what follows, or however long the link makes us wait.
  attempt([&] { n.transferFile.close(); });
  checkCarrier(n);
  if (t.remoteConnected == 1 && t.bytePosition != t.fileLength) {
    t.outText = t.ETX + t.CAN;
    attempt([&] { sendText(n); });
  }
  if (t.transferMode == 1 && t.transferFailed == 1) t.fileLength = -1;
  if (t.bytePosition > 0 && t.bytePosition == t.fileLength) {
    n.con.printLine();
    n.con.printLine(" Trasferimento YAPP OK !!");
    n.con.printLine();
  }
  if (t.transferMode == 1 && t.bytePosition != t.fileLength) {
    n.con.printLine();
    n.con.printLine(" Errore !! Trasferimento NON OK !!");
    // A station whose carrier is gone is told nothing.
    if (t.noCarrier == 0) {
      t.outText = t.CR + " *** Abort !!!" + t.CR;
      attempt([&] { sendText(n); });
    }
  }
  t.panelDrawn = 0;
  n.con.setFrameInterval(Console::kFrameInterval);
  t.bytePosition = 0;
  t.transferMode = 0;
  t.bodyToFile = 0;
  t.autoYappActive = 0;
  t.transferFailed = 0;
  t.bbsChar.clear();
  t.bbsPartialLine.clear();
  t.resumeRequested = 0;
  t.resumeOffset = 0;
  n.watchdogDeadline = -1;
  n.firstDataBlock = 0;
  n.con.showCursor(true);
  if (failed) {
    // The error handler reports it; the closing lines would only bury it.
    t.remoteCommand.clear();
    t.fileName.clear();
    t.listAfterTransfer = 0;
    std::rethrow_exception(failed);
  }
  n.con.printLine();
  n.con.printLine(t.fileName.empty() ? " Chiudo !" : " Chiudo il File " + t.fileName);
  n.con.printLine();
  t.remoteCommand.clear();
  t.fileName.clear();
  if (t.listAfterTransfer == 1) listTransferFile(n);
  t.listAfterTransfer = 0;
}

void listTransferFile(Nodus& n) {
  TerminalState& t = n.st;
  // A name with blanks (a station's YU name may have them) stays one
  // argument, so the listing cannot name a second folder.
  const std::string& name = t.openFileName;
  bool oneWord = dosArguments(name) == std::vector<std::string>{name};
  t.commandText = "dir " + (oneWord || name.empty() ? name : "\"" + name + "\"");
  runDosCommand(n);
  n.con.printLine();
}

void fileExists(Nodus& n) {
  TerminalState& t = n.st;
  const std::string& name = t.fileName;
  // A name outside the drives or in a missing folder is no "missing file":
  // it goes to the error recovery like any unusable name.
  fs::path host = n.files.resolve(name);
  std::error_code ec;
  if (!fs::is_directory(host.parent_path(), ec)) throw Failure(err::pathNotFound, name);
  t.fileFound = n.files.fileSize(name) > 0 ? 1 : 0;
}

void reportLine(Nodus& n) {
  TerminalState& t = n.st;
  checkCarrier(n);
  if (t.remoteConnected == 1)
    sendLine(n);
  else
    n.con.printLine(t.outText);
}

void requireNoFile(Nodus& n) {
  TerminalState& t = n.st;
  fileExists(n);
  if (t.fileFound > 0) {
    t.outText = t.CR + "  File Esistente !!!";
    reportLine(n);
  }
}

bool refuseExistingFile(Nodus& n) {
  requireNoFile(n);
  if (n.st.fileFound == 0) return false;
  endTransfer(n);
  return true;
}

void requireFile(Nodus& n) {
  TerminalState& t = n.st;
  fileExists(n);
  if (t.fileFound == 0) {
    t.outText = t.CR + "  File Inesistente !!!";
    reportLine(n);
  }
}

void showEscHint(Nodus& n) {
  n.con.printLine();
  n.con.printLine("  Esc = Chiude il file ed esce ");
  n.con.printLine();
}

}  // namespace nodus
