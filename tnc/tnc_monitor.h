// What the TNC makes of the frames its radio side hears: the monitor line in
// the TNC-2's form, by the monitor options, and the list of stations heard
// (MHEARD), kept whether or not the monitor is on.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tnc/ax25_frame.h"
#include "tnc/radio.h"

namespace nodus {

// "FROM>TO,DIGI*,DIGI [stamp]:text" as MONITOR shows the frame under the
// options of `s` (MRPT, MCOM, MALL, HEADERLN); `stamp` is the date and time
// for MSTAMP, empty when not wanted. Empty when the options hide the frame.
std::string tnc2MonitorLine(const Ax25Frame& f, const TncSettings& s, const std::string& stamp);

// The TNC's line before its next prompt when monitor lines found no room in
// its output and were dropped.
std::string monitorDropLine(uint64_t dropped);

class HeardList {
 public:
  static constexpr size_t kMost = 18;

  struct Entry {
    std::string call;
    bool viaDigipeater;  // heard through a digipeater, not directly
    double at;           // on the TNC's clock
  };

  // A frame heard from another station.
  void heard(const Ax25Frame& f, double t);
  void clear() { entries_.clear(); }
  // Most recent first.
  const std::deque<Entry>& entries() const { return entries_; }

 private:
  std::deque<Entry> entries_;
};

}  // namespace nodus
