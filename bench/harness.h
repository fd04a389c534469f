// The measuring kit of the benchmarks: child processes with a result pipe,
// CPU and resident size of a process, and the table of figures with goals.
// Kept apart so that each figure's file holds only what it measures.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace nodus::bench {

// One line of the final table.
struct Figure {
  std::string name;   // what was measured
  std::string value;  // the measured figure with its unit
  std::string goal;   // the goal, as text
  bool met = false;
  std::string conditions;
  // A figure without a goal of its own, shown for comparison.
  bool informational = false;
};

// "met", "NOT MET" or "info".
const char* verdict(const Figure& f);

// The table, filled by every figure's run function.
std::vector<Figure>& figures();
void addFigure(Figure f);

// Seconds on the monotonic clock.
double now();
// Sleeps for the given seconds of wall time.
void sleepFor(double seconds);

// CPU seconds (user + system) a process has used so far, from its CPU clock.
double processCpuSeconds(pid_t pid);
// Resident set size of a process in kB (VmRSS), or -1.
long residentKb(pid_t pid);
// Context switches, voluntary and involuntary, of all threads of a process:
// each is a time the process was woken or taken off the CPU.
long contextSwitches(pid_t pid);

// A process at rest: its CPU share and its wake-ups over a window.
struct RestFigures {
  double cpuPercent = 0;
  double wakeUpsPerSecond = 0;
};
// The goals of a process at rest, and the figure's value text.
constexpr double kRestCpuGoal = 0.05;  // percent of a core
constexpr double kRestWakeUpGoal = 2;  // per second
bool restGoalsMet(const RestFigures& r);
std::string restText(const RestFigures& r);
inline const char* restGoalText() { return "< 0.05 %, <= 2/s"; }
// The counters of a process at the start of a window.
class RestWindow {
 public:
  explicit RestWindow(pid_t pid);
  // The figures from the start of the window until now.
  RestFigures end() const;

 private:
  pid_t pid_;
  double wall_, cpu_;
  long switches_;
};

// A forked child running `body`; what the body writes with report() reaches
// the parent line by line through a pipe.
class Child {
 public:
  explicit Child(const std::function<void()>& body);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  // Next line from the child; empty when it ended without one, or after
  // `timeout` seconds.
  std::string nextLine(double timeout);
  // Kills the child (if still running) and reaps it.
  void stop();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  std::string buffer_;
};

// Inside a Child: sends one line to the parent.
void report(const std::string& line);

// A fresh temporary folder, removed with its content by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// "12.3" with the given number of decimals.
std::string fixed(double value, int decimals);

}  // namespace nodus::bench
