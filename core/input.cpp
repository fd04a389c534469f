// Waiting without burning the CPU, and the line input of the operator's
// questions (echo, backspace, Enter ends).
#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"
#include "platform/signals.h"

namespace nodus {

void idleWait(Nodus& n, double until) {
  if (terminationRequested()) throw ProgramTerminated{};
  ++n.rests;
  n.link.service();
  n.con.refresh();
  WaitSet w;
  w.wakeAt(until);
  n.link.addWaits(w);
  n.con.addWaits(w);
  n.clock.rest(w);
  n.con.rested(w);
}

std::string waitKey(Nodus& n) {
  for (;;) {
    std::string k = n.con.readKey();
    if (!k.empty()) return k;
    idleWait(n);
  }
}

std::string askLine(Nodus& n, std::string_view prompt, Echo echo) {
  n.con.print(prompt);
  std::string line;
  for (;;) {
    std::string k = waitKey(n);
    if (k.size() != 1) continue;  // extended keys take no part in a typed answer
    char c = k[0];
    if (c == '\r') break;
    if (c == '\b') {
      if (!line.empty()) {
        line.pop_back();
        n.con.print("\b \b");
      }
      continue;
    }
    if (uint8_t(c) < 32 || c == 127) continue;
    line += c;
    n.con.print(echo == Echo::masked ? "*" : k);
  }
  n.con.newLine();
  return line;
}

std::string askValue(Nodus& n, std::string_view prompt, Echo echo) {
  return trimBlanks(askLine(n, prompt, echo));
}

}  // namespace nodus
