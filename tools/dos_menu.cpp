// The local DOS menu of F10: command lines for runDosCommand until an empty
// answer.
#include "core/core.h"
#include "tools/tools.h"

namespace nodus {

void runDosMenu(Nodus& n) {
  TerminalState& t = n.st;
  for (;;) {
    n.con.printLine();
    n.con.printLine();
    t.commandText = askLine(n, " Dos (a,b,c,d,w,*) ?  Ret=Esce ");
    if (t.commandText.empty()) {
      n.con.printLine();
      n.con.printLine(" ** Fine Dos !!");
      return;
    }
    n.con.printLine();
    runDosCommand(n);
  }
}

}  // namespace nodus
