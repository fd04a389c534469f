// The BBS dialogue with a connected station: the prompt, and the line reader
// that takes one byte per turn so that local keys and the carrier stay live.
#include <cstddef>

#include "base/text.h"
#include "bbs/bbs.h"
#include "core/core.h"

namespace nodus {

namespace {

// A station that never sends CR must not grow the line without end: a line
// that reaches this length is dropped, and so is the rest of it up to its CR.
constexpr std::size_t kMaxBbsLine = 4096;

bool carrierLost(Nodus& n) {
  if (n.link.dcd()) return false;
  n.st.remoteDosActive = 0;
  disconnectLink(n);
  return true;
}

}  // namespace

void bbsPrompt(Nodus& n) {
  TerminalState& t = n.st;
  for (;;) {
    if (carrierLost(n)) return;
    if (t.remoteDosActive == 1)
      t.outText = t.CR + " Comando Dos ?  Y=Abort  X=Esce ";
    else
      t.outText =
          t.CR + " [" + t.titleText + "] Yapp Rx/Tx, Lharc e Dos Automatici ! (B,H,LH,YH,YD,YU,YW) ? >";
    sendLine(n);
    BbsNext next;
    do next = readBbsLine(n);
    while (next == BbsNext::readOn);
    if (next == BbsNext::passEnds) return;
  }
}

BbsNext readBbsLine(Nodus& n) {
  TerminalState& t = n.st;
  for (;;) {
    std::string key = n.con.readKey();
    if (key.size() == 2 && key[0] == '\0') {
      t.keyCode = keyCodeOf(uint8_t(key[1]));
      return BbsNext::passEnds;
    }
    if (!key.empty()) {
      n.con.printLine();
      n.con.printLine(" Sei su BBS !! Passa su terminale con F9 !!!");
    }
    if (carrierLost(n)) return BbsNext::passEnds;
    if (n.link.bytesWaiting() > 0) {
      t.bbsChar = std::string(1, char(n.link.readByte()));
      if (t.bbsChar == t.CR) {
        bool tooLong = t.bbsPartialLine.size() >= kMaxBbsLine;
        t.bbsCommand = upperAscii(t.bbsPartialLine);
        t.bbsChar.clear();
        t.bbsPartialLine.clear();
        n.con.newLine();
        // An over-long line is no command: the station gets a fresh prompt.
        return tooLong ? BbsNext::prompt : interpretBbsCommand(n);
      }
      if (t.bbsPartialLine.size() < kMaxBbsLine) t.bbsPartialLine += t.bbsChar;
      n.con.setForeground(6);
      n.con.print(t.bbsChar);
      n.con.setForeground(7);
    } else if (key.empty()) {
      idleWait(n);
    }
  }
}

}  // namespace nodus
