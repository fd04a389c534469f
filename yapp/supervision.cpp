// Supervision of a running transfer: the byte wait that watches keyboard,
// carrier and watchdog, and the 240-second watchdog.
#include "base/failure.h"
#include "core/core.h"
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
    idleWait(n, n.watchdogDeadline < 0 ? WaitSet::kNever : n.watchdogDeadline);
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

void abortByUser(Nodus& n) {
  TerminalState& t = n.st;
  abandonTransfer(n, t.ACK + t.ETX);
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
