// The link's estimate of the round trip and of the TNC's speed on the air,
// and T1 drawn from them. Over KISS the frames wait in the TNC's queue, so a
// round trip is the time the frames ahead took on the air plus the
// turnaround: the two are measured apart. Pure arithmetic on the link's clock.
#pragma once

namespace nodus {

class Ax25RoundTrip {
 public:
  Ax25RoundTrip();

  // A new link: T1 starts at `initial` (FRACK for the path) and the
  // turnaround at half of it. The TNC's speed carries over.
  void reset(double initial);
  // The TNC's rate on the air as the operator gives it (HBAUD), taken until
  // one is measured.
  void assumeRate(double bitsPerSecond);
  // A frame handed to the TNC at `now` that takes `bytes` on the air; the
  // bytes then waiting to go, itself included.
  double handed(double bytes, double now);
  // An acknowledgement `seconds` after a frame that had `ahead` bytes before
  // it (itself included) when handed over, sent once only.
  void sample(double seconds, double ahead);
  // T1 runs out once more: it grows towards FRACK again.
  void backOff();

  double t1() const { return t1_; }
  // When a T1 started at `now` runs out: after the backlog has gone out.
  double t1From(double now) const { return now + t1_ + backlog(now) * airPerByte_; }
  double turnaround() const { return srt_; }
  double airPerByte() const { return airPerByte_; }
  // Bytes handed to the TNC and, at the speed measured, not yet on the air.
  double backlog(double now) const;

 private:
  double initial_ = 3, t1_ = 3, srt_ = 1.5;
  double airPerByte_;
  bool speedMeasured_ = false;
  double backlog_ = 0, backlogAt_ = 0;
};

}  // namespace nodus
