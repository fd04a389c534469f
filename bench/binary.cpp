// The real binary on its simulated TNC in a pseudo-terminal of its own: the
// time from start to the status screen, its resident size while idle, and
// its CPU while the main loop waits.
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "figures.h"

namespace nodus::bench {

namespace {

constexpr int kStarts = 7;
constexpr double kStartGoal = 0.1;  // seconds
constexpr long kResidentGoalKb = 16 * 1024;
constexpr double kIdleWindow = 3.0;

// One nodus process; what it draws is collected by a thread.
class RunningNodus {
 public:
  explicit RunningNodus(const std::string& folder) {
    winsize size{25, 80, 0, 0};
    started_ = now();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      execl(NODUS_BINARY, "nodus", static_cast<char*>(nullptr));
      _exit(127);
    }
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        ssize_t got = ::read(master_, buf, sizeof buf);
        if (got <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, size_t(got));
      }
    });
  }
  ~RunningNodus() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    ::close(master_);
    reader_.join();
  }
  pid_t pid() const { return pid_; }
  // Seconds from the start until `text` was in the output; -1 after `limit`.
  double until(const std::string& text, double limit) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (output_.find(text) != std::string::npos) return now() - started_;
      }
      if (now() - started_ > limit) return -1;
      sleepFor(0.0002);
    }
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  double started_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

}  // namespace

void measureBinary(bool startFigure, bool idleFigures) {
  std::printf("\nThe nodus binary on its simulated TNC, in a pseudo-terminal\n");
  TempDir folder;
  std::vector<double> starts;
  for (int i = 0; i < (startFigure ? kStarts : 1); ++i) {
    RunningNodus nodus(folder.path());
    // The keys line of the status screen, drawn once the screen is there.
    const double shown = nodus.until("F1=Help", 5);
    if (shown < 0) throw std::runtime_error("nodus showed no status screen");
    starts.push_back(shown);
    if (i > 0 || !idleFigures) continue;
    if (nodus.until("Ok Programma in funzione", 5) < 0) throw std::runtime_error("nodus did not start");
    sleepFor(1);
    const long idleKb = residentKb(nodus.pid());
    const double cpu0 = processCpuSeconds(nodus.pid()), t0 = now();
    sleepFor(kIdleWindow);
    const double percent = 100 * (processCpuSeconds(nodus.pid()) - cpu0) / (now() - t0);
    addFigure({"1. CPU, idle main loop of the nodus binary", fixed(percent, 2) + " %", "< 1 %", percent < 1,
               "simulated TNC, 80 x 25 pseudo-terminal, " + fixed(kIdleWindow, 0) + " s window"});
    addFigure({"5. Resident size of an idle nodus",
               std::to_string(idleKb / 1024) + "." + std::to_string(idleKb % 1024 * 10 / 1024) + " MB",
               "< 16 MB", idleKb > 0 && idleKb < kResidentGoalKb, "VmRSS, simulated TNC, 1 s after start"});
  }
  if (!startFigure) return;
  std::sort(starts.begin(), starts.end());
  const double median = starts[starts.size() / 2];
  addFigure({"6. Start to status screen", fixed(median * 1000, 1) + " ms", "< 100 ms", median < kStartGoal,
             "fork to the status screen on the terminal, median of " + std::to_string(kStarts) +
                 " starts, simulated TNC"});
}

}  // namespace nodus::bench
