// Supervision of a running transfer: the byte wait that watches keyboard,
// carrier and watchdog, the 240-second watchdog, and the one closing routine.
#include <exception>

#include "core/core.h"
#include "platform/failure.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus {

void readLinkByte(Nodus& n) {
  TerminalState& t = n.st;
  for (;;) {
    std::string key = n.con.readKey();
    bool esc = key == t.ESC;
    if (esc) {
      t.transferFailed = 1;
      showAbort(n);
      if (t.bytePosition == 0) abortByUser(n);
    }
    if (t.transferMode == 0) throw TransferAbandoned{};
    if (n.link.bytesWaiting() > 0) {
      t.rxChar.assign(1, char(n.link.readByte()));
      return;
    }
    // Esc while the link is silent ends the transfer at once: without a
    // watchdog the wait for a silent station could otherwise last for ever.
    if (esc) cancelTransfer(n);
    checkCarrier(n);
    if (t.noCarrier > 0) endTransfer(n);
    if (!key.empty()) showKeyboardDisabled(n);
    if (t.transferMode == 0) throw TransferAbandoned{};
    checkWatchdog(n);
    idleWait(n);
  }
}

bool nextByteIs(Nodus& n, const std::string& expected) {
  readLinkByte(n);
  return n.st.rxChar == expected;
}

void armWatchdog(Nodus& n) {
  if (n.st.bbsMode == 0) return;
  n.watchdogDeadline = n.clock.monotonicSeconds() + 240;
}

void onWatchdog(Nodus& n) {
  n.con.printLine(" ****  Timeout !!");
  // A transfer cut short is no success, even when every byte had gone out.
  n.st.transferFailed = 1;
  endTransfer(n);
}

bool checkWatchdog(Nodus& n) {
  if (n.watchdogDeadline < 0 || n.clock.monotonicSeconds() < n.watchdogDeadline) return false;
  onWatchdog(n);
  return true;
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
    t.outText = t.CR + " *** Abort !!!" + t.CR;
    attempt([&] { sendText(n); });
  }
  attempt([&] { n.transferFile.close(); });
  t.panelDrawn = 0;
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

void abortByUser(Nodus& n) {
  endTransfer(n);
  n.st.outText = n.st.ACK + n.st.ETX;
  sendText(n);
  throw TransferAbandoned{};
}

void showAbort(Nodus& n) {
  n.con.printLine();
  n.con.printLine(" *** Abort !!!");
  n.con.printLine();
}

void showKeyboardDisabled(Nodus& n) {
  n.con.printLine();
  n.con.printLine(" Tastiera Disabilitata ! Premi Esc per chiudere Yapp !!");
  n.con.printLine();
}

}  // namespace nodus
