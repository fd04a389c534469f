// Our transmissions as the channel carries them: how long one takes on the
// air at the radio's bit rate and timing, and a queue that hands the KISS
// TNC the next only once the last has had its time, so that it is never
// given more than the air can carry. What goes at once (the link's frames,
// held to the channel's pace by its window and the acknowledgements) still
// takes its time on the channel.
#pragma once
#include <cstddef>
#include <deque>
#include <optional>
#include <vector>

#include "tnc/ax25/ax25_frame.h"

namespace nodus {

// The radio's timing, in the TNC-2's units.
struct AirTiming {
  int bitRate = 1200;  // HBAUD, bit/s on the air
  int txdelay = 30;    // TXDELAY, 10 ms: key-up before the data
  int persist = 63;    // PERSIST, 0-255: the chance to take a free slot
  int slottime = 10;   // SLOTTIME, 10 ms
  int txtail = 10;     // the flags after the data, 10 ms
};

// The time from handing a transmission over to its first bit, on average:
// the wait for a slot taken and the key-up.
double keyUpTime(const AirTiming& timing);

// The channel time of one transmission of `frames`, on average: the wait
// for a slot taken, the key-up, the frames with their checks, flags and
// stuffed bits, and the tail.
double airTime(const AirTiming& timing, const std::vector<Ax25Frame>& frames);

class AirPacer {
 public:
  void setTiming(const AirTiming& timing) { timing_ = timing; }
  // A transmission to go after those waiting.
  void add(std::vector<Ax25Frame> frames) { waiting_.push_back(std::move(frames)); }
  // A transmission handed over at `now` without waiting its turn.
  void sent(const std::vector<Ax25Frame>& frames, double now);
  // The next transmission once its turn has come by `now`; the channel is
  // then counted busy with it.
  std::optional<std::vector<Ax25Frame>> take(double now);
  // When the next waiting transmission may go; infinity when none waits.
  double nextAt() const;
  size_t waiting() const { return waiting_.size(); }
  // Everything waiting dropped, the channel free (a lost device).
  void clear();

 private:
  AirTiming timing_;
  std::deque<std::vector<Ax25Frame>> waiting_;
  double freeAt_ = 0;      // our last transmission's end on the air
  double pacedUntil_ = 0;  // the end of the last one that waited its turn
};

}  // namespace nodus
