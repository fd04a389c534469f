// The TNC-2's timed UI frames: the beacon (BEACON EVERY n: the first at once,
// then every n x 10 s; BEACON AFTER n: once after n x 10 s with no station
// heard) and the identification HID ON sends while digipeating (9.5 minutes
// after the last, once a frame has been repeated since). Pure: the times of
// what happened in, the times the frames are due out; the TNC sends them.
#pragma once
#include "tnc/radio/tnc_settings.h"

namespace nodus {

class TncBeacons {
 public:
  // BEACON counts in these.
  static constexpr double kUnit = 10;
  // HID ON's identification, as a TNC-2 times it.
  static constexpr double kIdInterval = 570;

  // When the beacon set as `b` is due; infinity when it is off (n 0) or
  // AFTER's has gone since the channel was last busy.
  double beaconDue(const EveryAfter& b) const;
  // The beacon set as `b` went at `t`.
  void beaconSent(const EveryAfter& b, double t);
  // BEACON set anew at `t`: EVERY sends the first at once, AFTER counts as
  // if the channel had just been busy.
  void beaconChanged(double t);
  // RESET at `t`: EVERY's next beacon goes at once, as after power-on.
  void reset(double t);
  // Another station heard at `t`: AFTER counts again from there.
  void heard(double t);
  // The radio up at `t`: a beacon due while it was away goes now, and
  // AFTER counts from now.
  void radioUp(double t);

  // When the identification is due; infinity while nothing has been
  // repeated since the last.
  double idDue() const;
  // A frame of another station repeated by us at `t`.
  void digipeated(double t);
  // The identification went at `t` (HID's, or the ID command's).
  void idSent(double t);

 private:
  double lastTraffic_ = 0;  // the last frame heard from another station
  double nextEvery_ = 0;    // BEACON EVERY's next
  bool afterSent_ = false;  // BEACON AFTER's has gone since lastTraffic_
  double lastIdAt_ = 0;
  bool digipeatedSinceId_ = false;
  double digipeatedAt_ = 0;  // the first repeated since then
};

}  // namespace nodus
