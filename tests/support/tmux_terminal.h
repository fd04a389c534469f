// A real terminal for the end-to-end tests: a private tmux server with one
// session at a given size running a program in a fresh folder, its screen
// read back as the user sees it and keys typed as the user types them.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace nodus::test {

class TmuxTerminal {
 public:
  // The shell around the program writes its exit status and the terminal
  // modes it left behind into the folder.
  TmuxTerminal(int width, int height, const std::string& program, const std::vector<std::string>& args = {});
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string tmux(const std::string& args);
  std::string screen() { return tmux("capture-pane -p -t nodus"); }
  void keys(const std::string& tmuxKeys) { tmux("send-keys -t nodus " + tmuxKeys); }
  // A line typed as it is, then Enter.
  void typeLine(const std::string& text);

  // The screen once `pattern` (a regular expression) is on it, or the last
  // screen seen at the deadline, `seconds` from now.
  std::string waitFor(const std::string& pattern, double seconds = 20);
  // The terminal modes once the program has ended.
  std::string modesAfter();
  // The process id of the program itself (the shell's child).
  std::string programPid();
  // The program's exit status once it has ended, or -1 at the deadline.
  int waitForExit();

 private:
  std::filesystem::path dir_;
  std::string socket_;
};

// A text as one word for the shell.
std::string shellQuoted(const std::string& s);

}  // namespace nodus::test
