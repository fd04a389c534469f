// The questions of Alt-6 (size, save or clear the review buffers) and Alt-4
// (the alarm string), each ending on the status screen.
#include "base/text.h"
#include "core/core.h"
#include "tools/tools.h"

namespace nodus {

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
