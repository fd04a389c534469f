// Received text on a real terminal: the main loop takes lines from the link
// and shows them through the grid and the ncurses console in a tmux pane;
// the pane is read back at the end and must match the grid. A second run
// counts the terminal updates per second while bytes trickle in.
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

#include "app/app.h"
#include "core/core.h"
#include "figures.h"
#include "platform/console/console_curses.h"

namespace nodus::bench {

namespace {

constexpr size_t kTextSize = 16 << 20;
constexpr double kGoal = 2;  // MB/s

// Ends the main loop once all text is shown.
struct TextShown {};

std::string textLines(size_t size) {
  std::string text;
  text.reserve(size + 80);
  for (int line = 1; text.size() < size; ++line) {
    char buf[96];
    std::snprintf(buf, sizeof buf, "IK0DEM riga %08d: testo ricevuto dalla stazione, 64 caratteri\r", line);
    text += buf;
  }
  return text;
}

std::string tmux(const std::string& socket, const std::string& args) {
  const std::string command = "tmux -L " + socket + " -f /dev/null " + args + " 2>/dev/null";
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    size_t got;
    while ((got = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, got);
    pclose(p);
  }
  return out;
}

std::string trimRight(std::string s) {
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

std::string selfPath() {
  char buf[4096];
  ssize_t got = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (got <= 0) throw std::runtime_error("no /proc/self/exe");
  return std::string(buf, size_t(got));
}

}  // namespace

void renderChild(const std::string& resultPath) {
  const std::string text = textLines(kTextSize);
  SystemClock clock;
  MemoryLink link;
  CursesConsole con;
  Rig rig(link, con, clock);
  size_t next = 0;
  int emptyAfterText = 0;
  double start = 0, end = 0;
  // One device read at a time. Once all is delivered, the pass that read the
  // last bytes ends, the next pass finds nothing and rests (drawing the last
  // screen), and the one after that ends the run.
  link.onEmpty = [&] {
    if (next == text.size()) {
      if (++emptyAfterText == 3) throw TextShown{};
      return;
    }
    const size_t chunk = std::min<size_t>(4096, text.size() - next);
    link.deliver(std::string_view(text).substr(next, chunk));
    next += chunk;
  };
  start = now();
  try {
    mainLoop(*rig.n);
  } catch (const TextShown&) {
  }
  end = now();
  std::ofstream out(resultPath + ".tmp");
  out << text.size() << ' ' << (end - start) << '\n';
  for (int r = 1; r <= Console::kRows; ++r) out << trimRight(con.rowText(r)) << '\n';
  out.close();
  std::rename((resultPath + ".tmp").c_str(), resultPath.c_str());
  // The pane stays until the benchmark has read it.
  for (;;) pause();
}

void trickleChild(double seconds) {
  SystemClock clock;
  SocketLink link(clock);
  CursesConsole con;
  Rig rig(link, con, clock);
  // A byte every millisecond, as from a serial line at 9600 bit/s; then the
  // process ends, and the tracer counts what the console wrote meanwhile.
  std::thread feeder([&] {
    const std::string line = "IK0DEM: una riga alla volta, come a 9600 bit/s\r";
    const double end = now() + seconds;
    for (size_t i = 0; now() < end; ++i) {
      if (::write(link.device(), &line[i % line.size()], 1) != 1) break;
      sleepFor(0.001);
    }
    _exit(0);
  });
  mainLoop(*rig.n);
}

namespace {

constexpr double kTrickleSeconds = 3;
constexpr double kDrawsGoal = 60;  // per second: what a display shows

// Updates per second of the terminal while bytes trickle in: the console's
// writes, traced by strace on the program's thread alone, where writes less
// than 2 ms apart count as one update; -1 without strace.
double terminalUpdatesPerSecond(const std::string& dir) {
  if (system("command -v strace >/dev/null 2>&1") != 0) return -1;
  const std::string trace = dir + "/strace";
  winsize size{25, 80, 0, 0};
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, &size);
  if (pid < 0) throw std::runtime_error("forkpty failed");
  if (pid == 0) {
    setenv("TERM", "xterm-256color", 1);
    const std::string self = selfPath(), secs = fixed(kTrickleSeconds, 0);
    execlp("strace", "strace", "-qq", "-ttt", "-e", "trace=write", "-o", trace.c_str(), self.c_str(),
           "--trickle-child", secs.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  char buf[65536];
  while (::read(master, buf, sizeof buf) > 0) {
  }
  ::close(master);
  waitpid(pid, nullptr, 0);
  std::ifstream in(trace);
  int updates = 0;
  double last = 0, first = -1;
  for (std::string line; std::getline(in, line);) {
    double t = 0;
    if (line.find(" write(1,") == std::string::npos || std::sscanf(line.c_str(), "%lf", &t) != 1) continue;
    if (first < 0) first = t;
    if (t - last > 0.002) ++updates;
    last = t;
  }
  return first < 0 || last <= first ? 0 : updates / (last - first);
}

}  // namespace

void measureRendering() {
  std::printf("\n4. Received text on a real terminal (tmux, 80 x 25)\n");
  TempDir dir;
  const std::string result = dir.path() + "/result";
  const std::string socket = "nodus-bench-" + std::to_string(getpid());
  tmux(socket, "new-session -d -x 80 -y 25 '" + selfPath() + " --render-child " + result + "'");
  std::string head;
  std::vector<std::string> rows;
  const double giveUp = now() + 120;
  while (now() < giveUp) {
    std::ifstream in(result);
    if (std::getline(in, head)) {
      for (std::string row; std::getline(in, row);) rows.push_back(row);
      break;
    }
    sleepFor(0.05);
  }
  sleepFor(0.2);  // tmux has the last bytes of the pane
  const std::string pane = tmux(socket, "capture-pane -p -t 0");
  tmux(socket, "kill-server");
  std::istringstream h(head), p(pane);
  double bytes = 0, seconds = 0;
  h >> bytes >> seconds;
  bool correct = rows.size() == size_t(Console::kRows);
  for (size_t r = 0; correct && r < rows.size(); ++r) {
    std::string line;
    correct = std::getline(p, line) && trimRight(line) == rows[r];
  }
  const double rate = seconds > 0 ? bytes / 1e6 / seconds : 0;
  const double updates = terminalUpdatesPerSecond(dir.path());
  addFigure({"4. Terminal updates while a byte arrives every ms",
             updates < 0 ? "no strace" : fixed(updates, 0) + " /s", "<= 60 /s",
             updates >= 0 && updates <= kDrawsGoal,
             "socket-pair link, main loop, console writes traced by strace over " +
                 fixed(kTrickleSeconds, 0) + " s"});
  addFigure({"4. Received text through grid and ncurses into tmux", fixed(rate, 2) + " MB/s", ">= 2 MB/s",
             correct && rate >= kGoal,
             fixed(bytes / 1e6, 1) + " MB of 64-character lines from an in-memory link, main loop, screen " +
                 (correct ? "correct" : "WRONG") + " at the end"});
}

}  // namespace nodus::bench
