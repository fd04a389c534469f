// Where the time of one transfer through the Direwolf rig went, from the
// channel's log of transmissions and NODUS's link trace: data on the air,
// frames sent twice, TXDELAY, each side's turnaround, waiting for T1 after
// a loss; and the limit the air sets for the same transfer.
#pragma once
#include <string>

namespace nodus::bench {

struct AirBreakdown {
  double span = 0;                  // seconds from the transfer's start to its end
  double data = 0, again = 0;       // on the air: first copies, and second ones (or lost)
  double txdelay = 0;               // key-up of every transmission
  double ownTurn = 0, farTurn = 0;  // the gaps before each side's transmissions
  double t1Wait = 0;                // gaps after a loss that T1 ended
  double other = 0;                 // before the first transmission and after the last
  int transmissions = 0, lost = 0, damaged = 0;
  double turnaround = 0;  // the least the channel takes to turn round, measured
  int dataFrames = 0;     // the sender's I frames, first copies
  double limit = 0;       // bytes per second the air allows for this transfer
  double bulkLimit = 0;   // the same without YAPP's handshakes
};

struct AirChannel {
  double bitRate = 9600, txdelay = 0.1, txtail = 0.05;
  int window = 32;
};

// `channelLog` from the rig, `trace` from NODUS's link (NODUS_LINK_TRACE),
// the transfer between `start` and `end` (CLOCK_MONOTONIC) of `fileBytes`,
// sent by NODUS when `nodusSends`.
AirBreakdown breakDown(const std::string& channelLog, const std::string& trace, double start, double end,
                       bool nodusSends, double fileBytes, const AirChannel& air);
// "data 14.2 s, again 1.0, TXDELAY 3.1, ..." for the table.
std::string breakdownText(const AirBreakdown& b);

}  // namespace nodus::bench
