// What the TNC makes of the frames its radio side hears: the monitor line in
// the TNC-2's form, by the monitor options, the list of stations heard
// (MHEARD), kept whether or not the monitor is on, the health counters of
// DISPLAY H, and the TNC-2's two forms of a date.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "tnc/ax25/ax25_frame.h"
#include "tnc/radio/tnc_settings.h"

namespace nodus {

// "FROM>TO,DIGI*,DIGI [stamp]:text" as MONITOR shows the frame under the
// options of `s` (MRPT, MCOM, MALL, HEADERLN); `stamp` is the date and time
// for MSTAMP, empty when not wanted. Empty when the options hide the frame.
std::string tnc2MonitorLine(const Ax25Frame& f, const TncSettings& s, const std::string& stamp);
// A frame's kind as MCOM shows it: "C", "UA", "RR 3", "I 2 5".
std::string tnc2ControlText(const Ax25Frame& f);

// A moment (seconds since 1970) as the TNC-2 writes it: DAYUSA ON
// "mm/dd/yy hh:mm:ss", OFF "dd-Mon-yy hh:mm:ss".
std::string tnc2DateTime(int64_t seconds, bool dayusa);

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

// The TNC-2's health counters (DISPLAY H), counted from the frames heard and
// sent since the TNC was switched on or RESET. Those of a TNC-2's own
// hardware (serial and HDLC errors, its battery-backed RAM) have nothing to
// count here and stay 0.
struct HealthCounts {
  int asyfrerr = 0, asyrxovr = 0, bbfailed = 0, hovrerr = 0, hundrerr = 0, rxabort = 0, rxerrors = 0,
      txqovflw = 0, txtmo = 0;
  int rxcount = 0, txcount = 0, digisent = 0;
  int rcvdifra = 0, rcvdsabm = 0, rcvdfrmr = 0, rcvdrej = 0, rcvdrnr = 0;
  int sentifra = 0, sentsabm = 0, sentfrmr = 0, sentrej = 0, sentrnr = 0;

  // A frame heard, or one of ours as it went out (`ours`); `mycall` and
  // `myalias` tell which are to this station and which we repeated.
  void count(const Ax25Frame& f, bool ours, const std::string& mycall, const std::string& myalias);
};

}  // namespace nodus
