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
int64_t kilobyteField(const std::string& path, const std::string& name) {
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

// One memory cgroup hierarchy: where it is mounted and its two files.
struct Hierarchy {
  const char* controllers;  // as /proc/self/cgroup names them; "" is the unified one
  const char* mount;
  const char* limitFile;
  const char* usageFile;
};

constexpr Hierarchy kHierarchies[] = {
    {"", "/sys/fs/cgroup", "memory.max", "memory.current"},
    {"memory", "/sys/fs/cgroup/memory", "memory.limit_in_bytes", "memory.usage_in_bytes"},
};

// This process's group in a hierarchy ("/user.slice/..."), or empty.
std::string groupIn(const Hierarchy& h, const std::string& root) {
  std::ifstream in(root + "/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    size_t first = line.find(':');
    size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    std::string controllers = "," + line.substr(first + 1, second - first - 1) + ",";
    bool match = *h.controllers
                     ? controllers.find(std::string(",") + h.controllers + ",") != std::string::npos
                     : controllers == ",,";
    if (match) return line.substr(second + 1);
  }
  return {};
}

// free, bounded by the room every enclosing group of a hierarchy leaves (none
// when a group is over its limit). Inside a container the group's path may
// not be mounted: the mount's own root is then the group.
int64_t boundByGroups(int64_t free, const Hierarchy& h, const std::string& root) {
  std::string group = groupIn(h, root);
  while (!group.empty()) {
    const std::string dir = root + h.mount + (group == "/" ? std::string() : group);
    int64_t limit = numberFile(dir + "/" + h.limitFile);
    int64_t usage = numberFile(dir + "/" + h.usageFile);
    if (limit >= 0 && usage >= 0) free = std::min(free, limit - usage);
    if (group == "/") break;
    size_t slash = group.find_last_of('/');
    group = slash == 0 ? "/" : group.substr(0, slash);
  }
  return free;
}

}  // namespace

int64_t freeGeneralMemory(const std::string& root) {
  int64_t free = kilobyteField(root + "/proc/meminfo", "MemAvailable");
  if (free < 0) free = int64_t(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);

  rlimit as{};
  if (getrlimit(RLIMIT_AS, &as) == 0 && as.rlim_cur != RLIM_INFINITY) {
    int64_t used = std::max<int64_t>(kilobyteField(root + "/proc/self/status", "VmSize"), 0);
    free = std::min(free, int64_t(as.rlim_cur) - used);
  }

  // A limit set on any enclosing group binds this process too.
  for (const Hierarchy& h : kHierarchies) free = boundByGroups(free, h, root);
  return std::max<int64_t>(free, 0);
}

int64_t freeTextSpace(int64_t textBytesHeld, int64_t generalFree) {
  return std::clamp<int64_t>(kTextBudget - textBytesHeld, 0, std::max<int64_t>(generalFree, 0));
}

}  // namespace nodus
