// The menu sequences of the end-to-end tests: each waits for the prompt it
// answers, so that no key is typed before NODUS reads it.
#include "nodus_menus.h"

#include <regex>

namespace nodus::test {

bool has(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

std::string content(size_t size, int seed) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += char((i * 7 + size_t(seed) * 13 + i / 251) & 0xFF);
  return s;
}

void captureWithYapp(TmuxTerminal& term, const std::string& mode, const std::string& command,
                     const std::string& name) {
  term.keys("F3");
  term.waitFor("Y=Yapp  R=Resume");
  term.typeLine(mode);
  if (mode == "r") {
    term.waitFor("Bytes validi");
    term.keys("Enter");
  }
  term.waitFor("Comando al BBS");
  if (command.empty())
    term.keys("Enter");
  else
    term.typeLine(command);
  term.waitFor("Nome file");
  term.typeLine(name);
}

void sendWithYapp(TmuxTerminal& term, const std::string& name) {
  term.keys("F4");
  term.waitFor("Y=Yapp");
  term.typeLine("y");
  term.waitFor("Comando al BBS");
  term.keys("Enter");
  term.waitFor("Nome del file");
  term.typeLine(name);
}

void openBbs(TmuxTerminal& term, const std::string& folder) {
  term.keys("F8");
  term.waitFor("Dir del NODUS");
  term.typeLine(folder);
  term.waitFor("BBS=ON");
}

}  // namespace nodus::test
