// The wake-up descriptor as a non-blocking pipe: a write from a signal handler
// or a thread makes its read end readable until a rest drains it.
#include "platform/wakeup.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace nodus {

namespace {

struct WakeUpPipe {
  int read = -1, write = -1;
  WakeUpPipe() {
    int p[2];
    if (pipe(p) != 0) return;
    for (int fd : p) {
      fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
      fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    read = p[0];
    write = p[1];
  }
};

// Made before main() runs, so that a signal handler never meets it half built.
WakeUpPipe& wakeUpPipe() {
  static WakeUpPipe pipe;
  return pipe;
}
const WakeUpPipe& earlyPipe = wakeUpPipe();

}  // namespace

void wakeUp() {
  if (earlyPipe.write < 0) return;
  const int saved = errno;
  const char byte = 1;
  // A full pipe wakes the rest already: the byte may be dropped.
  [[maybe_unused]] const ssize_t put = ::write(earlyPipe.write, &byte, 1);
  errno = saved;
}

int wakeUpFd() { return wakeUpPipe().read; }

void drainWakeUps() {
  char buf[64];
  const int fd = wakeUpPipe().read;
  while (fd >= 0 && ::read(fd, buf, sizeof buf) > 0) {
  }
}

}  // namespace nodus
