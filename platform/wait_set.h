// What one rest of a polling loop waits for: the descriptors to watch with the
// events wanted, and the nearest monotonic time at which something of the
// program's own falls due. Every link and console adds its own share.
#pragma once
#include <poll.h>

#include <algorithm>
#include <limits>
#include <vector>

namespace nodus {

struct WaitSet {
  static constexpr double kNever = std::numeric_limits<double>::infinity();

  std::vector<pollfd> fds;
  // Monotonic seconds; kNever when only a descriptor can end the rest.
  double deadline = kNever;
  // Filled in by a rest that polls: each descriptor's revents, and whether
  // they tell all that ended the rest (no signal or wake-up did), so that a
  // caller need not ask a quiet descriptor again at once.
  bool looked = false;

  // A negative descriptor is left out, so that callers need not test.
  void watch(int fd, short events = POLLIN) {
    if (fd >= 0) fds.push_back({fd, events, 0});
  }
  void wakeAt(double at) { deadline = std::min(deadline, at); }
};

}  // namespace nodus
