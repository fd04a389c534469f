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
constexpr std::size_t maxBbsLine = 4096;

bool carrierLost(Nodus& n) {
  if (n.link.dcd()) return false;
  n.st.remoteDosActive = 0;
  disconnectLink(n);
  return true;
}

}  // namespace

void bbsPrompt(Nodus& n) {
  TerminalState& st = n.st;
  for (;;) {
    if (carrierLost(n)) return;
    if (st.remoteDosActive == 1)
      st.outText = st.CR + " Comando Dos ?  Y=Abort  X=Esce ";
    else
      st.outText =
          st.CR + " [" + st.titleText + "] Yapp Rx/Tx, Lharc e Dos Automatici ! (B,H,LH,YH,YD,YU,YW) ? >";
    sendLine(n);
    BbsNext next;
    do next = readBbsLine(n);
    while (next == BbsNext::readOn);
    if (next == BbsNext::passEnds) return;
  }
}

BbsNext readBbsLine(Nodus& n) {
  TerminalState& st = n.st;
  for (;;) {
    std::string key = n.con.readKey();
    if (key.size() == 2 && key[0] == '\0') {
      st.keyCode = keyCodeOf(uint8_t(key[1]));
      return BbsNext::passEnds;
    }
    if (!key.empty()) {
      n.con.printLine();
      n.con.printLine(" Sei su BBS !! Passa su terminale con F9 !!!");
    }
    if (carrierLost(n)) return BbsNext::passEnds;
    if (n.link.bytesWaiting() > 0) {
      st.bbsChar = std::string(1, char(n.link.readByte()));
      if (st.bbsChar == st.CR) {
        bool tooLong = st.bbsPartialLine.size() >= maxBbsLine;
        st.bbsCommand = upperAscii(st.bbsPartialLine);
        st.bbsChar.clear();
        st.bbsPartialLine.clear();
        n.con.newLine();
        // An over-long line is no command: the station gets a fresh prompt.
        return tooLong ? BbsNext::prompt : interpretBbsCommand(n);
      }
      if (st.bbsPartialLine.size() < maxBbsLine) st.bbsPartialLine += st.bbsChar;
      n.con.setForeground(6);
      n.con.print(st.bbsChar);
      n.con.setForeground(7);
    } else if (key.empty()) {
      idleWait(n);
    }
  }
}

}  // namespace nodus
