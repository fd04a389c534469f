// Free memory from /proc and the cgroup files, with sysconf as the fallback
// where /proc/meminfo is missing.
#include "platform/memory.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

namespace nodus {

namespace {

// "Name:   123 kB" from a /proc file, in bytes; -1 when absent.
int64_t kilobyteField(const char* path, const std::string& name) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line))
    if (line.compare(0, name.size() + 1, name + ":") == 0)
      return std::strtoll(line.c_str() + name.size() + 1, nullptr, 10) * 1024;
  return -1;
}

// A number alone in a file; -1 when absent or "max".
int64_t numberFile(const std::string& path) {
  std::ifstream in(path);
  std::string word;
  if (!(in >> word) || word.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::strtoll(word.c_str(), nullptr, 10);
}

// The unified cgroup of this process ("/user.slice/..."), or empty.
std::string cgroupPath() {
  std::ifstream in("/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("0::", 0) == 0) return line.substr(3);
  return {};
}

}  // namespace

int64_t freeGeneralMemory() {
  int64_t free = kilobyteField("/proc/meminfo", "MemAvailable");
  if (free < 0) free = int64_t(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);

  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    int64_t used = std::max<int64_t>(kilobyteField("/proc/self/status", "VmSize"), 0);
    free = std::min(free, int64_t(as.rlim_cur) - used);
  }

  // A limit set on any enclosing group binds this process too.
  std::string group = cgroupPath();
  while (!group.empty()) {
    const std::string dir = "/sys/fs/cgroup" + (group == "/" ? std::string() : group);
    int64_t limit = numberFile(dir + "/memory.max");
    int64_t current = numberFile(dir + "/memory.current");
    if (limit >= 0 && current >= 0) free = std::min(free, limit - current);
    if (group == "/") break;
    size_t slash = group.find_last_of('/');
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return std::max<int64_t>(free, 0);
}

int64_t freeTextSpace(int64_t textBytesHeld, int64_t generalFree) {
  return std::clamp<int64_t>(textBudget - textBytesHeld, 0, std::max<int64_t>(generalFree, 0));
}

}  // namespace nodus
