// The line editor of typed lines: redraws from its start column on every
// key, breaks at a blank after 70 characters, ends on Enter or an empty text.
#include "app/app.h"
#include "core/core.h"

namespace nodus {

void editLine(Nodus& n) {
  TerminalState& t = n.st;
  const int startCol = n.con.col();
  n.con.setForeground(6);
  std::string key = t.keyText;
  t.typedLine.clear();
  std::string text;
  for (;;) {
    if (key == t.CR || (key == " " && text.size() > 70)) {
      t.typedLine = text;
      break;
    }
    if (key.size() == 1 && key[0] != 127) {
      if (key[0] == 8) {
        if (!text.empty()) text.pop_back();
      } else {
        text += key;
      }
      // The trailing blank wipes a character removed by backspace.
      n.con.locate(n.con.row(), startCol);
      n.con.print(text + " ");
    }
    if (text.empty()) break;
    key = waitKey(n);
  }
  n.con.setForeground(7);
}

}  // namespace nodus
