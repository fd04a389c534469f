// The TNC-2's clock: set by DAYTIME, kept on the TNC's monotonic clock (so
// that a change of the system's time moves nothing), and lost at RESET, as
// a TNC-2 without a clock chip loses it.
#pragma once
#include <cstdint>
#include <string>

namespace nodus {

class TncClock {
 public:
  // "yymmddhhmm[ss]" at `t` (years 80-99 are 19xx); false for anything else.
  bool set(const std::string& digits, double t);
  bool isSet() const { return set_; }
  void clear() { set_ = false; }
  // The date and time at `t`, as the TNC-2 writes them (DAYUSA ON: mm/dd/yy).
  std::string text(double t, bool dayusa) const;

 private:
  bool set_ = false;
  int64_t base_ = 0;  // seconds since 1970 that DAYTIME gave
  double setAt_ = 0;
};

}  // namespace nodus
