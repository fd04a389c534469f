// The real nodus binary in tmux at a given size, in a fresh folder of its
// own, with its options: the screen read back as the user sees it, keys
// typed as the user types them. Shared by the Direwolf end-to-end tests and
// the Direwolf benchmark.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace nodus::test {

class TmuxTerminal {
 public:
  TmuxTerminal(const std::vector<std::string>& options, int width = 80, int height = 25);
  ~TmuxTerminal();
  TmuxTerminal(const TmuxTerminal&) = delete;
  TmuxTerminal& operator=(const TmuxTerminal&) = delete;

  const std::filesystem::path& dir() const { return dir_; }
  std::string screen();
  void keys(const std::string& tmuxKeys);
  // A line typed as it is, then Enter.
  void typeLine(const std::string& text);
  // The screen once `pattern` (a regular expression) is on it, or the last
  // screen seen after `seconds`.
  std::string waitFor(const std::string& pattern, double seconds = 20);
  // The process id of nodus itself; 0 when it is not running.
  pid_t nodusPid();

 private:
  std::string tmux(const std::string& args);
  std::filesystem::path dir_;
  std::string socket_;
};

// Whether `text` holds a match of `pattern`.
bool has(const std::string& text, const std::string& pattern);

}  // namespace nodus::test
