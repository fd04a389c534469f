// The system clock: local time for display, CLOCK_MONOTONIC for waits.
#include "platform/clock.h"

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include "platform/wakeup.h"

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

void SystemClock::rest(WaitSet& w) {
  // The wake-up descriptor goes last for the poll and is taken off again.
  std::vector<pollfd>& fds = w.fds;
  fds.push_back({wakeUpFd(), POLLIN, 0});
  timespec timeout{};
  const timespec* limit = nullptr;
  if (w.deadline != WaitSet::kNever) {
    // To the nanosecond: a rest that ends a little early would only spin.
    const double left = std::max(0.0, w.deadline - monotonicSeconds());
    timeout.tv_sec = time_t(left);
    timeout.tv_nsec = long((left - double(timeout.tv_sec)) * 1e9);
    limit = &timeout;
  }
  // A failing poll (never on valid descriptors) must not make the caller spin.
  const int ready = ppoll(fds.data(), fds.size(), limit, nullptr);
  if (ready < 0 && errno != EINTR && limit) nanosleep(limit, nullptr);
  // The pipe is read only when it woke the rest: a read per rest would cost
  // a system call each time the wire ticks.
  const bool woken = ready < 0 || (fds.back().revents & POLLIN) != 0;
  fds.pop_back();
  if (woken) drainWakeUps();
  w.looked = !woken;
}

std::string clockText(const DateTime& t) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.hour % 100, t.minute % 100, t.second % 100);
  return buf;
}

}  // namespace nodus
