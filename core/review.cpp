// The review buffers of recent traffic (rollover, Up and Down, Alt-6) and the
// alarm string that beeps on a matching line (Alt-4).
#include "core/core.h"
#include "core/text.h"
#include "tools/tools.h"

namespace nodus {

void addToReview(Nodus& n) { n.st.reviewCurrent += n.st.rxBuffer + n.st.LF; }

void checkRollover(Nodus& n) {
  TerminalState& t = n.st;
  if (float(t.reviewCurrent.size()) > t.bufferLimit) {
    t.reviewPrevious = std::move(t.reviewCurrent);
    t.reviewCurrent.clear();
  }
}

void checkAlarm(Nodus& n) {
  TerminalState& t = n.st;
  if (t.alarmOn == 1 && upperAscii(t.rxBuffer).find(t.alarmText) != std::string::npos)
    for (int i = 0; i < 3; ++i) n.con.beep();
}

void showReview(Nodus& n) {
  TerminalState& t = n.st;
  showStatusScreen(n);
  if (t.keyCode == 22) n.con.print(t.reviewPrevious);
  n.con.print(t.reviewCurrent);
  n.con.print(t.rxBuffer);
  t.keyText.clear();
}

void askBuffers(Nodus& n) {
  TerminalState& t = n.st;
  n.con.printLine();
  n.con.printLine();
  const std::string answer = askValue(n, " Nuovi buffers ? (100-10000) - S=salva su 0.buf  X=Azzera ? ");
  const std::string upper = upperAscii(answer);
  if (upper == "S") {
    DosFile file;
    file.openWriteText(n.files.resolve("0.buf"));
    file.writeLine(t.reviewPrevious + t.reviewCurrent + t.rxBuffer);
    file.close();
    n.con.printLine();
    n.con.printLine(" OK Buffers su 0.buf");
    n.con.printLine();
    return;
  }
  if (upper == "X") {
    t.reviewPrevious.clear();
    t.reviewCurrent.clear();
    t.rxBuffer.clear();
  }
  const int32_t limit = readNumber(answer);
  if (limit > 99 && limit < 10001) {
    t.bufferLimit = float(limit);
    t.bufferLimitText = answer;
  }
  showStatusScreen(n);
}

void askAlarm(Nodus& n) {
  TerminalState& t = n.st;
  t.alarmOn = 0;
  n.con.printLine();
  t.alarmText = upperAscii(askValue(n, " Stringa allarme Ret=off  ? "));
  showStatusScreen(n);
  if (!t.alarmText.empty()) t.alarmOn = 1;
}

}  // namespace nodus
