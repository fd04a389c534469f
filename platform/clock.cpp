// The system clock: local time for display, CLOCK_MONOTONIC for waits.
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdio>

namespace nodus {

DateTime SystemClock::now() {
  time_t t = time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

double SystemClock::monotonicSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

void SystemClock::waitForInput(const std::vector<int>& fds, int ms) {
  pollfd p[8];
  nfds_t count = 0;
  for (int fd : fds)
    if (fd >= 0 && count < 8) p[count++] = {fd, POLLIN, 0};
  if (ms < 0) ms = 0;
  if (poll(p, count, ms) < 0 && errno != EINTR) {
    timespec ts{ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
  }
}

std::string clockText(const DateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

}  // namespace nodus
