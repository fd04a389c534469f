// The ASCII send of a text file line by line, stopped by Esc.
#include "core/core.h"
#include "tools/tools.h"

namespace nodus {

void sendTextFile(Nodus& n) {
  TerminalState& t = n.st;
  while (t.transferMode == 3) {
    // One key is taken before every line and once more after the last, so
    // that a key typed while the last line goes out is not left queued.
    for (;;) {
      const bool esc = n.con.readKey() == t.ESC;
      if (n.transferFile.atEnd() || esc) break;
      t.outText = n.transferFile.readLine();
      sendLine(n);
    }
    endTransfer(n);
  }
}

}  // namespace nodus
