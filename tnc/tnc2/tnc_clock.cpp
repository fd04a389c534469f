// The TNC-2's clock, from DAYTIME's digits to the text of a stamp.
#include "tnc/tnc2/tnc_clock.h"

#include <chrono>
#include <cmath>

#include "tnc/tnc2/tnc_monitor.h"

namespace nodus {

// Nothing is stored until each part has passed, so a bad entry leaves a clock that was already set
// running as it was.
bool TncClock::set(const std::string& digits, double t) {
  if ((digits.size() != 10 && digits.size() != 12) ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  auto two = [&](size_t i) { return (digits[i] - '0') * 10 + (digits[i + 1] - '0'); };
  using namespace std::chrono;
  const int yy = two(0);
  // Two-digit years turn at 80: 79 gives 2079, 80 gives 1980. The calendar check comes later from
  // ok(), which refuses month 13 or 30 February.
  const year_month_day date{year(yy < 80 ? 2000 + yy : 1900 + yy), month(unsigned(two(2))),
                            day(unsigned(two(4)))};
  const int hh = two(6), mm = two(8), ss = digits.size() == 12 ? two(10) : 0;
  if (!date.ok() || hh > 23 || mm > 59 || ss > 59) return false;
  base_ = (sys_days(date).time_since_epoch() / seconds(1)) + hh * 3600 + mm * 60 + ss;
  setAt_ = t;
  set_ = true;
  return true;
}

// Whole seconds are counted down from the elapsed time, so 2.9 s after DAYTIME the text is two
// seconds on.
std::string TncClock::text(double t, bool dayusa) const {
  return tnc2DateTime(base_ + int64_t(std::floor(t - setAt_)), dayusa);
}

}  // namespace nodus
