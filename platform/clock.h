// Date and time of day for the screens and the TNC clock, a monotonic clock for
// every wait and elapsed time, and the one blocking wait of the program.
#pragma once
#include <string>

#include "platform/wait_set.h"

namespace nodus {

struct DateTime {
  int year = 2000, month = 1, day = 1;
  int hour = 0, minute = 0, second = 0;
};

class Clock {
 public:
  virtual ~Clock() = default;
  virtual DateTime now() = 0;
  // Seconds on a clock that never jumps and does not restart at midnight.
  virtual double monotonicSeconds() = 0;
  // Blocks until a descriptor of w is ready, the program's wake-up descriptor
  // is written, a signal arrives, or w's deadline comes. This is where every
  // polling loop rests when a pass found nothing to do. A clock that polls
  // leaves in w what it found (WaitSet::looked).
  virtual void rest(WaitSet& w) = 0;
};

class SystemClock final : public Clock {
 public:
  DateTime now() override;
  double monotonicSeconds() override;
  void rest(WaitSet& w) override;
};

// "hh:mm:ss"
std::string clockText(const DateTime& t);

}  // namespace nodus
