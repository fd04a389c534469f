// When the beacon and the identification are due, and how each send, each
// station heard and each change of BEACON moves them.
#include "tnc/tnc2/tnc_beacons.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace nodus {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
}  // namespace

double TncBeacons::beaconDue(const EveryAfter& b) const {
  if (b.n == 0) return kNever;
  if (!b.after) return nextEvery_;
  return afterSent_ ? kNever : lastTraffic_ + b.n * kUnit;
}

void TncBeacons::beaconSent(const EveryAfter& b, double t) {
  if (b.after) {
    afterSent_ = true;
    return;
  }
  // A beacon held back (no text yet, the radio away) goes once, not once
  // per interval missed.
  nextEvery_ += b.n * kUnit;
  if (nextEvery_ <= t) nextEvery_ = t + b.n * kUnit;
}

void TncBeacons::beaconChanged(double t) {
  nextEvery_ = t;
  lastTraffic_ = std::max(lastTraffic_, t);
  afterSent_ = false;
}

void TncBeacons::reset(double t) { nextEvery_ = t; }

void TncBeacons::heard(double t) {
  lastTraffic_ = t;
  afterSent_ = false;
}

void TncBeacons::radioUp(double t) {
  lastTraffic_ = t;
  nextEvery_ = std::max(nextEvery_, t);
}

double TncBeacons::idDue() const {
  if (!digipeatedSinceId_) return kNever;
  return std::max(lastIdAt_ + kIdInterval, digipeatedAt_);
}

void TncBeacons::digipeated(double t) {
  if (!std::exchange(digipeatedSinceId_, true)) digipeatedAt_ = t;
}

void TncBeacons::idSent(double t) {
  lastIdAt_ = t;
  digipeatedSinceId_ = false;
}

}  // namespace nodus
