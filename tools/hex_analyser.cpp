// The hex analyser of Alt-7: every link byte and typed key on a line of its
// own with its decimal and hexadecimal code.
#include "base/text.h"
#include "core/core.h"
#include "dos/dos_shell.h"
#include "tools/tools.h"

namespace nodus {

namespace {

std::string hexCode(uint8_t code) {
  const char* digits = "0123456789ABCDEF";
  std::string s = code >= 16 ? std::string(1, digits[code >> 4]) : std::string();
  return s + digits[code & 15];
}

// Column 6 the text itself, column 7 " =" and the code, column 15 in hex.
void showCodeLine(Nodus& n, const std::string& text) {
  uint8_t code = uint8_t(text[0]);
  n.con.tabTo(6);
  n.con.print(text);
  n.con.tabTo(7);
  n.con.print(" =");
  n.con.print(numberField(code));
  n.con.tabTo(15);
  n.con.print(hexCode(code));
  n.con.newLine();
}

}  // namespace

void hexAnalyser(Nodus& n) {
  TerminalState& t = n.st;
  n.con.printLine("Analisi chr$ Hex  X=esce");
  do {
    bool busy = false;
    while (n.link.bytesWaiting() > 0) {
      t.rxChar.assign(1, char(n.link.readByte()));
      showCodeLine(n, t.rxChar);
      busy = true;
    }
    t.keyText = n.con.readKey();
    if (!t.keyText.empty()) {
      n.con.setForeground(6);
      showCodeLine(n, t.keyText);
      n.con.setForeground(7);
      checkCarrier(n);
      if (t.noCarrier == 0) {
        t.txChar = t.keyText;
        sendChar(n);
      }
    } else if (!busy) {
      idleWait(n);
    }
  } while (upperAscii(t.keyText) != "X");
  t.keyText.clear();
  t.rxChar.clear();
  n.con.printLine("  ****   Esco !!");
}

}  // namespace nodus
