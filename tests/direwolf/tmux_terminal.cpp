// A private tmux server per terminal, so that tests running side by side and
// the user's own tmux never meet.
#include "tmux_terminal.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <regex>
#include <thread>

namespace nodus::test {

namespace {
namespace fs = std::filesystem;

// Wraps `s` as one word for a POSIX shell. A quote cannot be escaped inside single quotes, so it
// closes them, adds an escaped quote and opens them again: it's becomes 'it'\''s'.
std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Returns what the command writes to stdout. The exit status is dropped, so a caller sees a
// failure only as empty or short output.
std::string run(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
    pclose(p);
  }
  return out;
}
}  // namespace

bool has(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

TmuxTerminal::TmuxTerminal(const std::vector<std::string>& options, int width, int height) {
  char tmpl[] = "/tmp/nodus-dw-XXXXXX";
  dir_ = mkdtemp(tmpl);
  static int count = 0;
  // The process id keeps test programs apart, the counter the terminals within one.
  socket_ = "nodus-dw-" + std::to_string(getpid()) + "-" + std::to_string(++count);
  std::string command = quoted(NODUS_BINARY);
  for (const std::string& o : options) command += " " + quoted(o);
  // exec puts nodus in the place of the shell, so that the pane's process id is that of nodus;
  // nodusPid() relies on it.
  const std::string inner = "cd " + quoted(dir_.string()) + " && exec " + command;
  // `inner` is quoted twice because two shells read it: the one popen starts and the one tmux
  // starts.
  tmux("-f /dev/null new-session -d -s nodus -x " + std::to_string(width) + " -y " + std::to_string(height) +
       " " + quoted("sh -c " + quoted(inner)));
}

TmuxTerminal::~TmuxTerminal() {
  tmux("kill-server");
  std::error_code ec;
  fs::remove_all(dir_, ec);
}

std::string TmuxTerminal::tmux(const std::string& args) {
  return run("tmux -L " + socket_ + " " + args + " 2>/dev/null");
}

std::string TmuxTerminal::screen() { return tmux("capture-pane -p -t nodus"); }

void TmuxTerminal::keys(const std::string& tmuxKeys) { tmux("send-keys -t nodus " + tmuxKeys); }

void TmuxTerminal::typeLine(const std::string& text) {
  // With -l tmux types the text literally; without it a text such as "Enter" would be taken for a
  // key.
  tmux("send-keys -t nodus -l " + quoted(text));
  keys("Enter");
}

std::string TmuxTerminal::waitFor(const std::string& pattern, double seconds) {
  const std::regex re(pattern);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::string s;
  // The screen is read before the clock, so even a wait of 0 seconds looks once, and `s` is the
  // very screen that matched.
  while (!std::regex_search(s = screen(), re) && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  return s;
}

pid_t TmuxTerminal::nodusPid() {
  const std::string pid = tmux("display-message -p -t nodus '#{pane_pid}'");
  return pid.empty() ? 0 : pid_t(std::stol(pid));
}

}  // namespace nodus::test
