// The real clock's rest: it sleeps to its deadline and no further, and ends
// at once for the wake-up descriptor, written by another thread, by the
// modem-line watcher or by a signal.
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <csignal>
#include <thread>

#include "helpers.h"
#include "platform/clock.h"
#include "platform/link/modem_watch.h"
#include "platform/signals.h"
#include "platform/wakeup.h"

namespace nodus {
namespace {

// Far enough that a rest that reaches it has missed what should have ended it.
constexpr double kLongWait = 20;

// Whole microseconds one rest took, ended at the latest by `seconds`: the
// timeout is cut to nanoseconds, and the difference of two readings in
// doubles may fall a hair below `seconds`.
long long restFor(SystemClock& clock, double seconds) {
  WaitSet w;
  const double start = clock.monotonicSeconds();
  w.wakeAt(start + seconds);
  clock.rest(w);
  return test::micros(clock.monotonicSeconds() - start);
}

TEST(Rest, SleepsToItsDeadlineAndNotLess) {
  SystemClock clock;
  EXPECT_GE(restFor(clock, 0.2), test::micros(0.2));
}

TEST(Rest, AnotherThreadEndsItThroughTheWakeUpDescriptor) {
  SystemClock clock;
  std::thread other([] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    wakeUp();
  });
  const long long took = restFor(clock, kLongWait);
  other.join();
  EXPECT_GE(took, test::micros(0.04));
  EXPECT_LT(took, test::micros(kLongWait / 2));
  // Drained: the next rest sleeps again.
  EXPECT_GE(restFor(clock, 0.1), test::micros(0.1));
}

TEST(Rest, AModemLineChangeEndsItAndQuietLinesDoNot) {
  SystemClock clock;
  std::atomic<int> lines{TIOCM_CTS};
  ModemWatch watch(-1, [&] { return lines.load(); });
  // The slow check reads the lines four times a second and wakes nobody
  // while they stay as they are.
  EXPECT_GE(restFor(clock, 3 * ModemWatch::kSlowCheck), test::micros(3 * ModemWatch::kSlowCheck));
  EXPECT_EQ(watch.changes(), 0u);
  std::thread other([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    lines = TIOCM_CTS | TIOCM_CAR;
  });
  const long long took = restFor(clock, kLongWait);
  other.join();
  EXPECT_LT(took, test::micros(kLongWait / 2));
  EXPECT_EQ(watch.changes(), 1u);
}

int resizesSeen = 0;
extern "C" void countResize(int) { ++resizesSeen; }

TEST(Rest, AResizeEndsItAndStillReachesTheScreensOwnHandler) {
  struct sigaction screens {
  }, before{};
  screens.sa_handler = countResize;
  sigemptyset(&screens.sa_mask);
  sigaction(SIGWINCH, &screens, &before);
  wakeOnResize();
  SystemClock clock;
  std::raise(SIGWINCH);
  EXPECT_LT(restFor(clock, kLongWait), test::micros(kLongWait / 2));
  EXPECT_EQ(resizesSeen, 1);
  sigaction(SIGWINCH, &before, nullptr);
}

}  // namespace
}  // namespace nodus
