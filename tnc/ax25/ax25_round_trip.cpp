// A sample after a long burst measures the TNC's speed (the first one at
// once, then smoothed); one after a short burst, the turnaround, smoothed as
// TCP does. T1 is twice the turnaround, kept between a quarter and ten
// times the FRACK figure for the path.
#include "tnc/ax25/ax25_round_trip.h"

#include <algorithm>

namespace nodus {

namespace {
// Before the TNC's speed is measured it is taken as the operator gives it,
// or as the slowest in use, 1200 bit/s, so that a first long burst is not
// polled before it is out.
constexpr double kSlowestAir = 8.0 / 1200;
constexpr double kFastestAir = 8.0 / 1e6;
// A burst this long tells the TNC's speed; a shorter one, the turnaround.
constexpr double kBurstForSpeed = 1000;
}  // namespace

Ax25RoundTrip::Ax25RoundTrip() : airPerByte_(kSlowestAir) {}

void Ax25RoundTrip::assumeRate(double bitsPerSecond) {
  if (!speedMeasured_ && bitsPerSecond > 0)
    airPerByte_ = std::clamp(8 / bitsPerSecond, kFastestAir, kSlowestAir);
}

void Ax25RoundTrip::reset(double initial) {
  initial_ = initial;
  t1_ = initial;
  srt_ = initial / 2;
}

double Ax25RoundTrip::handed(double bytes, double now) {
  backlog_ = backlog(now) + bytes;
  backlogAt_ = now;
  return backlog_;
}

double Ax25RoundTrip::backlog(double now) const {
  return std::max(0.0, backlog_ - (now - backlogAt_) / airPerByte_);
}

void Ax25RoundTrip::sample(double seconds, double ahead) {
  if (ahead >= kBurstForSpeed) {
    const double perByte = std::clamp((seconds - srt_) / ahead, kFastestAir, kSlowestAir);
    airPerByte_ = speedMeasured_ ? (3 * airPerByte_ + perByte) / 4 : perByte;
    speedMeasured_ = true;
  } else {
    srt_ = (7 * srt_ + std::max(0.0, seconds - ahead * airPerByte_)) / 8;
  }
  t1_ = std::clamp(2 * srt_, initial_ / 4, initial_ * 10);
}

void Ax25RoundTrip::backOff() { t1_ = std::max(t1_, std::min(2 * t1_, initial_)); }

}  // namespace nodus
