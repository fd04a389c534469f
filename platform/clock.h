// Date and time of day for the screens and the TNC clock, a monotonic clock for
// every wait and elapsed time, and the one blocking wait of the program.
#pragma once
#include <string>
#include <vector>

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
  // Blocks until one of fds has input or ms milliseconds have passed. This is
  // where every polling loop rests when a pass found nothing to do.
  virtual void waitForInput(const std::vector<int>& fds, int ms) = 0;
};

class SystemClock final : public Clock {
 public:
  DateTime now() override;
  double monotonicSeconds() override;
  void waitForInput(const std::vector<int>& fds, int ms) override;
};

// "hh:mm:ss"
std::string clockText(const DateTime& t);

}  // namespace nodus
