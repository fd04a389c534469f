// Child processes with their result pipe, CPU clocks, resident sizes, and
// the lines of the table as they are measured.
#include "harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <stdexcept>

namespace nodus::bench {

namespace {
// The write end of the result pipe inside a child; -1 in the parent.
int reportFd = -1;
}  // namespace

// Function-local static: the table is built on the first call, and addFigure() and the final table
// share the one vector.
std::vector<Figure>& figures() {
  static std::vector<Figure> all;
  return all;
}

// An informational figure is sorted out first, so its `met` value never matters.
const char* verdict(const Figure& f) { return f.informational ? "info" : f.met ? "met" : "NOT MET"; }

// Each figure is printed as soon as it is measured and flushed, so a long run shows its progress;
// the move comes last because the printing still needs the strings.
void addFigure(Figure f) {
  std::printf("  %-58s %14s  goal %-12s %s\n", f.name.c_str(), f.value.c_str(), f.goal.c_str(), verdict(f));
  std::fflush(stdout);
  figures().push_back(std::move(f));
}

double now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void sleepFor(double seconds) {
  if (seconds <= 0) return;
  timespec ts{time_t(seconds), long(std::fmod(seconds, 1.0) * 1e9)};
  // An interrupted nanosleep leaves the remaining time in ts, so the loop goes on with the rest
  // and not the full time again.
  while (nanosleep(&ts, &ts) != 0) {
  }
}

double processCpuSeconds(pid_t pid) {
  clockid_t id;
  if (clock_getcpuclockid(pid, &id) != 0) return -1;
  timespec ts{};
  if (clock_gettime(id, &ts) != 0) return -1;
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A single read fills at most 4095 bytes, which leaves room for the terminator that strstr needs.
// Parsing starts 6 characters on, after "VmRSS:"; strtol skips the blanks and stops at the unit.
long residentKb(pid_t pid) {
  // Read without the heap, so that measuring does not change the figure.
  char path[64], text[4096];
  std::snprintf(path, sizeof path, "/proc/%d/status", int(pid));
  int fd = ::open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return -1;
  text[got] = '\0';
  const char* rss = std::strstr(text, "VmRSS:");
  return rss ? std::strtol(rss + 6, nullptr, 10) : -1;
}

// Sums over the threads that exist now: one that has ended no longer adds its count. A task folder
// that cannot be opened gives 0, not -1.
long contextSwitches(pid_t pid) {
  long total = 0;
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::FILE* f = std::fopen((task.path() / "status").c_str(), "r");
    if (!f) continue;  // a thread that ended meanwhile
    char line[256];
    long count = 0;
    // Both patterns match from the start of the line, so the "voluntary" one cannot also count the
    // "nonvoluntary" line.
    while (std::fgets(line, sizeof line, f))
      if (std::sscanf(line, "voluntary_ctxt_switches: %ld", &count) == 1 ||
          std::sscanf(line, "nonvoluntary_ctxt_switches: %ld", &count) == 1)
        total += count;
    std::fclose(f);
  }
  return total;
}

// The CPU limit is strict, the wake-up limit is not: exactly 0.05 % fails, exactly 2 per second
// passes.
bool restGoalsMet(const RestFigures& r) {
  return r.cpuPercent < kRestCpuGoal && r.wakeUpsPerSecond <= kRestWakeUpGoal;
}

std::string restText(const RestFigures& r) {
  return fixed(r.cpuPercent, 3) + " %, " + fixed(r.wakeUpsPerSecond, 1) + "/s";
}

RestWindow::RestWindow(pid_t pid)
    : pid_(pid), wall_(now()), cpu_(processCpuSeconds(pid)), switches_(contextSwitches(pid)) {}

// Differences against the readings of the constructor: 0.004 CPU seconds and 15 switches over 10 s
// give 0.04 % and 1.5 per second.
RestFigures RestWindow::end() const {
  const double wall = now() - wall_;
  return {100 * (processCpuSeconds(pid_) - cpu_) / wall, double(contextSwitches(pid_) - switches_) / wall};
}

Child::Child(const std::function<void()>& body) {
  int p[2];
  if (pipe(p) != 0) throw std::runtime_error("pipe failed");
  // Empties the stdio buffers before the fork; otherwise the child would inherit pending text and
  // could print it a second time.
  std::fflush(nullptr);
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    ::close(p[0]);
    reportFd = p[1];
    int code = 0;
    // No exception may leave this block, or the child would unwind into its copy of the parent's
    // code. The parent gets it as a line starting with "error".
    try {
      body();
    } catch (const std::exception& e) {
      report(std::string("error ") + e.what());
      code = 1;
    } catch (...) {
      report("error unexpected exception");
      code = 1;
    }
    // Ends without the exit handlers and static destructors inherited from the parent.
    _exit(code);
  }
  ::close(p[1]);
  // With the parent's copy of the write end closed, the read end can report end of file once the
  // child is gone.
  fd_ = p[0];
}

Child::~Child() { stop(); }

// Buffered lines go first, so several that came in one read are handed out one per call, even
// after the pipe has closed. Text without a final newline is never returned.
std::string Child::nextLine(double timeout) {
  const double end = now() + timeout;
  for (;;) {
    size_t nl = buffer_.find('\n');
    if (nl != std::string::npos) {
      std::string line = buffer_.substr(0, nl);
      buffer_.erase(0, nl + 1);
      return line;
    }
    double left = end - now();
    if (fd_ < 0 || left <= 0) return {};
    pollfd p{fd_, POLLIN, 0};
    // Rounded up, so that the last fraction of a millisecond waits 1 ms instead of spinning with a
    // timeout of 0.
    if (poll(&p, 1, int(std::ceil(left * 1000))) <= 0) continue;
    char buf[4096];
    ssize_t got = ::read(fd_, buf, sizeof buf);
    if (got <= 0) {
      ::close(fd_);
      fd_ = -1;
      continue;
    }
    buffer_.append(buf, size_t(got));
  }
}

// Until waitpid() reaps it, an ended child keeps its pid, so the kill cannot hit another process.
// Resetting both members lets the destructor call this again after an explicit stop.
void Child::stop() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

// Does nothing in the parent, where reportFd stays -1. The newline is what nextLine() splits on,
// so a line holding one itself arrives as two.
void report(const std::string& line) {
  if (reportFd < 0) return;
  std::string out = line + "\n";
  if (::write(reportFd, out.data(), out.size()) < 0) _exit(2);
}

TempDir::TempDir() {
  // mkdtemp() overwrites the six X in place, hence the writable string, copied to path_ only once
  // the folder exists.
  std::string tmpl = (std::filesystem::temp_directory_path() / "nodus-bench-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code form keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ec);
}

std::string fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

}  // namespace nodus::bench
