// The tmux terminal of the end-to-end tests: every wait bounded, ended as
// soon as what it waits for is there.
#include "tmux_terminal.h"

#include <chrono>
#include <fstream>
#include <regex>
#include <thread>

#include "helpers.h"

namespace nodus::test {

namespace {
namespace fs = std::filesystem;
constexpr auto kDeadline = std::chrono::seconds(20);
}  // namespace

// A quote cannot be escaped inside single quotes, so each one closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Starts the program in a detached tmux session under a shell that outlives it. That shell writes
// exit-status first and modes-after second, the files waitForExit() and modesAfter() poll for.
TmuxTerminal::TmuxTerminal(int width, int height, const std::string& program,
                           const std::vector<std::string>& args) {
  dir_ = makeTempFolder("nodus-e2e");
  // The server's socket in the test's own folder: no name another run shares.
  socket_ = (dir_ / "tmux.socket").string();
  std::string command = shellQuoted(program);
  for (const std::string& a : args) command += " " + shellQuoted(a);
  // The TNC's memory in the test's folder too: every run starts at the defaults.
  const std::string inner = "cd " + shellQuoted(dir_.string()) +
                            " && XDG_STATE_HOME=" + shellQuoted((dir_ / "state").string()) + " " + command +
                            "; echo $? > " + shellQuoted((dir_ / "exit-status").string()) + "; stty -a > " +
                            shellQuoted((dir_ / "modes-after").string());
  // Quoted twice because two shells read it: the one popen starts strips the outer layer and hands
  // tmux a single argument, and the inner layer keeps the script whole for sh -c. With /dev/null
  // as configuration, the user's own tmux settings do not apply.
  tmux("-f /dev/null new-session -d -s nodus -x " + std::to_string(width) + " -y " + std::to_string(height) +
       " " + shellQuoted("sh -c " + shellQuoted(inner)));
}

TmuxTerminal::~TmuxTerminal() {
  tmux("kill-server");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TmuxTerminal::tmux(const std::string& args) {
  return commandOutput("tmux -S " + shellQuoted(socket_) + " " + args + " 2>/dev/null");
}

// With -l tmux sends the text literally, so a text such as "F3" is typed as two characters and not
// pressed as a key; Enter must therefore go separately.
void TmuxTerminal::typeLine(const std::string& text) {
  tmux("send-keys -t nodus -l " + shellQuoted(text));
  keys("Enter");
}

// The screen is read before the time is checked, so there is at least one look even with 0
// seconds. On a timeout the last screen comes back without an error, and the caller must check it
// for the pattern.
std::string TmuxTerminal::waitFor(const std::string& pattern, double seconds) {
  const std::regex re(pattern);
  const auto end =
      std::chrono::steady_clock::now() +
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<double>(seconds));
  std::string s;
  while (!std::regex_search(s = screen(), re) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return s;
}

std::string TmuxTerminal::modesAfter() {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  std::string modes;
  while (std::chrono::steady_clock::now() < end) {
    modes = fileBytes(dir_ / "modes-after");
    // The redirection creates the file before stty has written to it, so its existence is not
    // enough; a newline shows that output has come.
    if (modes.find('\n') != std::string::npos) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return modes;
}

std::string TmuxTerminal::programPid() {
  const std::string shell = tmux("display-message -p -t nodus '#{pane_pid}'");
  // The number is parsed and printed again, which drops the newline after it; std::stol throws
  // when tmux gave no pid.
  return commandOutput("pgrep -P " + std::to_string(std::stol(shell)));
}

int TmuxTerminal::waitForExit() {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < end) {
    std::ifstream f(dir_ / "exit-status");
    int status = -1;
    // A file that is missing or still empty fails the extraction and is tried again; -1 is
    // returned only once the deadline has passed.
    if (f >> status) return status;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return -1;
}

}  // namespace nodus::test
