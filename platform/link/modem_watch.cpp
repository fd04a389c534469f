// The watcher thread: TIOCMIWAIT on CTS and DCD, the slow check where the
// driver refuses it, and a signal that takes the thread out of the ioctl
// when the link closes.
#include "platform/link/modem_watch.h"

#include <sys/ioctl.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <utility>

#include "platform/wakeup.h"

namespace nodus {

namespace {

// Sent to the thread to end its TIOCMIWAIT; the handler does nothing, and
// without SA_RESTART the ioctl returns EINTR.
int stopSignal() { return SIGRTMIN; }

extern "C" void onStopSignal(int) {}

void installStopHandler() {
  static const bool installed = [] {
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;
    sigaction(stopSignal(), &sa, nullptr);
    return true;
  }();
  (void)installed;
}

}  // namespace

ModemWatch::ModemWatch(int fd, std::function<int()> lines) : fd_(fd), lines_(std::move(lines)) {
  installStopHandler();
  thread_ = std::thread([this] { run(); });
}

ModemWatch::~ModemWatch() {
  stop_ = true;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopped_.notify_all();
  }
  // A signal that comes just before the thread enters the ioctl is lost:
  // send it again until the thread has left.
  while (!done_) {
    pthread_kill(thread_.native_handle(), stopSignal());
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_.wait_for(lock, std::chrono::milliseconds(1), [this] { return done_.load(); });
  }
  thread_.join();
}

void ModemWatch::changed() {
  changes_.fetch_add(1, std::memory_order_release);
  wakeUp();
}

bool ModemWatch::slowWait() {
  std::unique_lock<std::mutex> lock(mutex_);
  return !stopped_.wait_for(lock, std::chrono::duration<double>(kSlowCheck), [this] { return stop_.load(); });
}

void ModemWatch::run() {
  constexpr int kWatched = TIOCM_CTS | TIOCM_CAR;
  bool canWait = fd_ >= 0;
  int last = lines_();
  while (!stop_ && last >= 0) {
    if (canWait) {
      if (ioctl(fd_, TIOCMIWAIT, kWatched) == 0) {
        changed();
        last = lines_();
        continue;
      }
      if (errno == EINTR) continue;
      if (errno != EINVAL && errno != ENOTTY && errno != ENOSYS) {
        // EIO and the like: the device has gone, and the link finds out.
        changed();
        break;
      }
      canWait = false;  // the driver has no TIOCMIWAIT
    }
    if (!slowWait()) break;
    const int now = lines_();
    if (now < 0 || ((now ^ last) & kWatched) != 0) changed();
    last = now;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  done_ = true;
  stopped_.notify_all();
}

}  // namespace nodus
