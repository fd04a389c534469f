// The ASCII send of a text file line by line, stopped by Esc.
#include "core/core.h"
#include "tools/tools.h"

namespace nodus {

void sendTextFile(Nodus& n) {
  TerminalState& t = n.st;
  while (t.transferMode == 3) {
    while (!n.transferFile.atEnd() && n.con.readKey() != t.ESC) {
      t.outText = n.transferFile.readLine();
      sendLine(n);
    }
    endTransfer(n);
  }
}

}  // namespace nodus
