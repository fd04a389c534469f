// The air time of a transmission and the queue that keeps to it.
#include "tnc/radio/air_pacer.h"

#include <algorithm>
#include <limits>

namespace nodus {

namespace {
constexpr double kUnit = 0.01;  // TXDELAY, SLOTTIME and the tail count in 10 ms
// Each frame: its check (2 bytes) and the flag that parts it from the next;
// one flag more closes the transmission.
constexpr size_t kFrameOverhead = 3;
// HDLC stuffs a bit after five ones: one in 62 on average for random data.
constexpr double kStuffed = 63.0 / 62.0;
}  // namespace

double keyUpTime(const AirTiming& timing) {
  // p-persistence: a slot waited, then taken with the chance (p+1)/256; so
  // 256/(p+1) slots on average, as a TNC that waits a slot before each try.
  const double access = timing.slottime * kUnit * 256.0 / (timing.persist + 1);
  return access + timing.txdelay * kUnit;
}

double airTime(const AirTiming& timing, const std::vector<Ax25Frame>& frames) {
  size_t bytes = 1;
  for (const Ax25Frame& f : frames) bytes += encodeAx25(f).size() + kFrameOverhead;
  const double bits = double(bytes) * 8 * kStuffed;
  return keyUpTime(timing) + timing.txtail * kUnit + bits / std::max(1, timing.bitRate);
}

std::optional<std::vector<Ax25Frame>> AirPacer::take(double now) {
  if (waiting_.empty() || now < freeAt_) return std::nullopt;
  std::vector<Ax25Frame> frames = std::move(waiting_.front());
  waiting_.pop_front();
  freeAt_ = pacedUntil_ = now + airTime(timing_, frames);
  return frames;
}

// The link hands a transmission when its window and the station's
// acknowledgements let it, so the ones it handed before have been carried:
// it counts from now, or behind a paced one still on the air. Counted
// behind the link's own earlier ones, an estimate a little longer than the
// channel would run ahead without end, and hold every UI frame (and the
// program, and the link's frames behind it) for minutes after a transfer.
void AirPacer::sent(const std::vector<Ax25Frame>& frames, double now) {
  freeAt_ = std::max(freeAt_, std::max(pacedUntil_, now) + airTime(timing_, frames));
}

double AirPacer::nextAt() const {
  return waiting_.empty() ? std::numeric_limits<double>::infinity() : freeAt_;
}

void AirPacer::clear() {
  waiting_.clear();
  freeAt_ = pacedUntil_ = 0;
}

}  // namespace nodus
