// The free-memory figure read from a /proc and /sys tree of the test's own:
// MemAvailable, bounded by every enclosing memory cgroup, unified or v1.
#include "platform/memory.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <filesystem>
#include <fstream>

#include "fixture.h"

namespace nodus::test {
namespace {

// Each test writes its own tree under `dir` with put() and reads the result through figure(), so
// the host's real memory and cgroups play no part.
class FreeMemory : public NodusTest {
 protected:
  void SetUp() override {
    // An address-space limit of the test process would bound the figure too.
    rlimit as{};
    if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY)
      GTEST_SKIP() << "this process has an address-space limit";
  }
  // Parent folders are made on demand, and a second put() to the same name replaces the old text.
  // The stream is a temporary, closed at the end of the statement, so figure() finds the whole
  // text.
  void put(const std::string& name, const std::string& text) {
    fs::create_directories((dir / name).parent_path());
    std::ofstream(dir / name) << text;
  }
  int64_t figure() { return freeGeneralMemory(dir.string()); }
};

constexpr int64_t kMeg = 1 << 20;

TEST_F(FreeMemory, IsMemAvailableWithoutAGroupLimit) {
  put("proc/meminfo",
      "MemTotal:       16384000 kB\nMemFree:          100000 kB\nMemAvailable:    8192000 kB\n");
  put("proc/self/cgroup", "0::/user.slice/session-1.scope\n");
  put("sys/fs/cgroup/user.slice/session-1.scope/memory.max", "max\n");
  put("sys/fs/cgroup/user.slice/session-1.scope/memory.current", "5000000\n");
  // The cast comes before the multiplication because 8192000 * 1024 = 8388608000 does not fit in
  // 32 bits. The group's usage is not taken off, as its limit is "max".
  EXPECT_EQ(figure(), int64_t(8192000) * 1024);
}

TEST_F(FreeMemory, TheTightestEnclosingUnifiedGroupBindsIt) {
  put("proc/meminfo", "MemAvailable:    8192000 kB\n");
  put("proc/self/cgroup", "0::/ci/job\n");
  put("sys/fs/cgroup/ci/job/memory.max", "max\n");
  put("sys/fs/cgroup/ci/job/memory.current", "1000\n");
  // Room is limit less usage: 300 - 100 = 200 MiB here and 1000 - 10 = 990 MiB at the root, while
  // the job's own "max" sets no bound. The smallest, 200, wins over MemAvailable's 8000 MiB.
  put("sys/fs/cgroup/ci/memory.max", std::to_string(300 * kMeg) + "\n");
  put("sys/fs/cgroup/ci/memory.current", std::to_string(100 * kMeg) + "\n");
  put("sys/fs/cgroup/memory.max", std::to_string(1000 * kMeg) + "\n");
  put("sys/fs/cgroup/memory.current", std::to_string(10 * kMeg) + "\n");
  EXPECT_EQ(figure(), 200 * kMeg);
}

TEST_F(FreeMemory, AVersionOneMemoryGroupBindsItAndAFullOneLeavesNothing) {
  put("proc/meminfo", "MemAvailable:    8192000 kB\n");
  put("proc/self/cgroup", "12:cpu,cpuacct:/other\n4:memory:/box\n0::/\n");
  put("sys/fs/cgroup/memory/box/memory.limit_in_bytes", std::to_string(64 * kMeg) + "\n");
  put("sys/fs/cgroup/memory/box/memory.usage_in_bytes", std::to_string(16 * kMeg) + "\n");
  EXPECT_EQ(figure(), 48 * kMeg);
  // Usage may stand above the limit: 64 - 65 would give -1 MiB, and the figure must stop at 0.
  put("sys/fs/cgroup/memory/box/memory.usage_in_bytes", std::to_string(65 * kMeg) + "\n");
  EXPECT_EQ(figure(), 0);
}

}  // namespace
}  // namespace nodus::test
