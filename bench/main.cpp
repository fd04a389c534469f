// The benchmark program: prints the machine and build it runs on, measures
// every figure, and ends with the table of figures next to their goals.
//   nodus_bench [--only 1,2,...] [--quick]
//   nodus_bench --syscall-sample BYTES   (one transfer each way, for strace)
// and, for its own use, --render-child FILE and --trickle-child SECONDS.
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "figures.h"

namespace nodus::bench {
void runSyscallSample(size_t size);
// Does not return once the result is written: it pauses so that its pane can still be read, and
// ends when the tmux server is killed.
void renderChild(const std::string& resultPath);
void trickleChild(double seconds);
}  // namespace nodus::bench

namespace {

using namespace nodus::bench;

// Takes the first matching line, as the cores each have one; the + 2 skips the colon and the blank
// after it.
std::string cpuModel() {
  std::ifstream info("/proc/cpuinfo");
  std::string line;
  while (std::getline(info, line))
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  return "unknown";
}

void printMachine() {
  utsname u{};
  uname(&u);
  std::printf("NODUS benchmarks\n");
  std::printf("  machine: %ld cores online, %s, %s %s\n", sysconf(_SC_NPROCESSORS_ONLN), cpuModel().c_str(),
              u.sysname, u.release);
  std::printf("  build:   %s, %s\n", NODUS_BUILD_TYPE, __VERSION__);
  std::printf("  binary:  %s\n", NODUS_BINARY);
}

void printTable() {
  std::printf("\n%-64s %-30s %-10s %s\n", "Figure", "Measured", "Goal", "");
  std::printf("%s\n", std::string(112, '-').c_str());
  int goals = 0, met = 0;
  for (const Figure& f : figures()) {
    std::printf("%-64s %-30s %-10s %s\n", f.name.c_str(), f.value.c_str(), f.goal.c_str(), verdict(f));
    if (!f.conditions.empty()) std::printf("    (%s)\n", f.conditions.c_str());
    // Informational figures are listed but not counted: of 10 figures with 2 informational and 7
    // met, the last line says "7 of 8 goals met".
    if (f.informational) continue;
    ++goals;
    if (f.met) ++met;
  }
  std::printf("%s\n%d of %d goals met\n", std::string(112, '-').c_str(), met, goals);
}

}  // namespace

// The child and sample modes run from inside the argument loop and return before anything is
// printed for the table. The exit status is 2 for wrong usage and 0 after a full run, whether or
// not the goals were met.
int main(int argc, char** argv) {
  std::set<int> only;
  bool quick = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--quick")) {
      quick = true;
    } else if (!std::strcmp(argv[i], "--only") && i + 1 < argc) {
      // Read digit by digit, with everything else skipped: "1,3" and "13" both select figures 1
      // and 3, and a list without a digit from 1 to 9 leaves the set empty, which means all.
      for (const char* p = argv[++i]; *p; ++p)
        if (*p >= '1' && *p <= '9') only.insert(*p - '0');
    } else if (!std::strcmp(argv[i], "--render-child") && i + 1 < argc) {
      renderChild(argv[i + 1]);
      return 0;
    } else if (!std::strcmp(argv[i], "--trickle-child") && i + 1 < argc) {
      trickleChild(std::stod(argv[i + 1]));
      return 0;
    } else if (!std::strcmp(argv[i], "--syscall-sample") && i + 1 < argc) {
      runSyscallSample(std::stoul(argv[++i]));
      return 0;
    } else {
      // An option that lacks its value also ends here, because the tests above require a following
      // argument.
      std::fprintf(stderr, "usage: nodus_bench [--only 1,2,...] [--quick] | --syscall-sample BYTES\n");
      return 2;
    }
  }
  auto wanted = [&](int figure) { return only.empty() || only.count(figure); };
  printMachine();
  if (wanted(1)) measureWaits();
  if (wanted(2)) measureThroughput();
  if (wanted(3)) measureThrottled(quick);
  if (wanted(4)) measureRendering();
  if (wanted(5)) measureGrowth();
  // One call serves three figures, and its two flags tell which are wanted: --only 6 passes true,
  // false; --only 1 or --only 5 passes false, true.
  if (wanted(1) || wanted(5) || wanted(6)) measureBinary(wanted(6), wanted(1) || wanted(5));
  // Figure 7 has two parts, and measureDirewolf() is shared with figure 9, which runs it with
  // 1200.
  if (wanted(7)) measureDirewolf(9600);
  if (wanted(7)) measureStreams();
  if (wanted(8)) measureFlood();
  if (wanted(9)) measureDirewolf(1200);
  printTable();
  return 0;
}
