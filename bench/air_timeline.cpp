// The channel's log gives each transmission's side, start, end and fate;
// the trace gives the frames NODUS sent and took and its T1 expiries. The
// gaps between transmissions are put to the side that spoke next, or to T1
// when what came before was lost, when our T1 ran out in the gap, or when
// a long gap follows a damaged transmission. The limit: the transfer's first copies of
// I frames on the air, and for each window and each of YAPP's four
// handshakes one turn of the channel each way at the channel's turnaround,
// the lower quartile of the gaps not after a loss (either side): what the
// two Direwolf instances and the audio take at the least.
#include "air_timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "harness.h"

namespace nodus::bench {

namespace {

// Addresses, control (two bytes modulo 128), PID, FCS and a flag.
constexpr double kFrameOverhead = 20;
constexpr int kYappHandshakes = 4;  // SI/RR, HD/RF, EF/AF, ET/AT
// A T1 run out this long before a transmission of ours is what keyed it.
constexpr double kT1Lead = 0.5;
// After a damaged transmission a gap this long is the far end's T1: a
// turnaround is far shorter.
constexpr double kT1Gap = 1.0;

struct Transmission {
  int side;  // 0: NODUS's Direwolf
  double start, end;
  bool lost;
  int damaged;
};

struct Traced {
  double time;
  std::string what, type;
  size_t len;
  bool again;
};

std::vector<Transmission> transmissions(const std::string& log, double start, double end) {
  std::vector<Transmission> out;
  std::istringstream in(log);
  std::string word;
  Transmission t{};
  int lost = 0;
  while (in >> word) {
    if (word != "tx" || !(in >> t.side >> t.start >> t.end >> lost >> t.damaged)) continue;
    t.lost = lost != 0;
    if (t.end > start && t.start < end) out.push_back(t);
  }
  std::sort(out.begin(), out.end(),
            [](const Transmission& a, const Transmission& b) { return a.start < b.start; });
  return out;
}

// "TIME tx|rx|drop TYPE C|R ns=N nr=N PF|- len=N [again]", "TIME expire T1".
std::vector<Traced> traced(const std::string& trace, double start, double end) {
  std::vector<Traced> out;
  std::istringstream in(trace);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream l(line);
    Traced t{};
    if (!(l >> t.time >> t.what >> t.type) || t.time < start || t.time > end) continue;
    const size_t len = line.find(" len=");
    t.len = len == std::string::npos ? 0 : std::stoul(line.substr(len + 5));
    t.again = line.find(" again") != std::string::npos;
    out.push_back(t);
  }
  return out;
}

double lowerQuartile(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 4];
}

}  // namespace

AirBreakdown breakDown(const std::string& channelLog, const std::string& trace, double start, double end,
                       bool nodusSends, double fileBytes, const AirChannel& air) {
  AirBreakdown b;
  b.span = end - start;
  const std::vector<Transmission> txs = transmissions(channelLog, start, end);
  const std::vector<Traced> frames = traced(trace, start - 1, end);
  const double perByte = 8 / air.bitRate;
  std::vector<double> t1Expiries;
  double ownAgain = 0, farTaken = 0, sentFirst = 0, sentFirstAir = 0;
  for (const Traced& f : frames) {
    const double onAir = (double(f.len) + kFrameOverhead) * perByte;
    if (f.what == "expire" && f.type == "T1") t1Expiries.push_back(f.time);
    if (f.what == "tx" && f.type == "I" && f.again) ownAgain += onAir;
    if (f.what == "tx" && f.type == "I" && !f.again && nodusSends) {
      ++sentFirst;
      sentFirstAir += onAir;
    }
    // What NODUS took from the far end; "drop" lines follow the "rx" of
    // the frames not kept.
    if (f.what == "rx") farTaken += onAir;
    if (f.what == "drop") farTaken -= onAir;
    if (f.what == "rx" && f.type == "I" && !nodusSends) {
      ++sentFirst;
      sentFirstAir += onAir;
    }
    if (f.what == "drop" && f.type == "I" && !nodusSends) {
      --sentFirst;
      sentFirstAir -= onAir;
    }
  }
  double ownData = 0, farData = 0, covered = 0;
  std::vector<double> gaps;
  for (size_t i = 0; i < txs.size(); ++i) {
    const Transmission& t = txs[i];
    const double from = std::max(t.start, start), to = std::min(t.end, end);
    ++b.transmissions;
    b.lost += t.lost;
    b.damaged += t.damaged;
    const double keyUp = std::min(air.txdelay, to - from);
    b.txdelay += keyUp;
    (t.side == 0 ? ownData : farData) += to - from - keyUp;
    if (t.lost && t.side == 1) b.again += to - from - keyUp;
    covered += to - from;
    if (i == 0) continue;
    const Transmission& before = txs[i - 1];
    const double gap = std::max(0.0, t.start - std::max(before.end, start));
    const bool ourT1 = t.side == 0 && std::any_of(t1Expiries.begin(), t1Expiries.end(), [&](double x) {
                         return x >= before.end - kT1Lead && x <= t.start;
                       });
    if (before.lost || ourT1 || (before.damaged > 0 && gap > kT1Gap)) {
      b.t1Wait += gap;
    } else {
      (t.side == 0 ? b.ownTurn : b.farTurn) += gap;
      gaps.push_back(gap);
    }
    covered += gap;
  }
  // The far end's second copies: what it sent that NODUS did not take,
  // less what went in its lost transmissions (already counted).
  double farLost = 0;
  for (const Transmission& t : txs)
    if (t.side == 1 && t.lost) farLost += t.end - t.start - std::min(air.txdelay, t.end - t.start);
  b.again += ownAgain + std::max(0.0, farData - farLost - farTaken);
  b.data = ownData + farData - b.again;
  b.other = std::max(0.0, b.span - covered);
  b.turnaround = lowerQuartile(gaps);
  b.dataFrames = int(sentFirst);
  // One turn each way: both key-ups and tails, an acknowledgement, and the
  // far end's turnaround at each end.
  const double turn = 2 * (air.txdelay + air.txtail + b.turnaround) + kFrameOverhead * perByte;
  const int windows = int(std::ceil(sentFirst / air.window));
  const double best = sentFirstAir + (kYappHandshakes + windows) * turn;
  b.limit = best > 0 ? fileBytes / best : 0;
  b.bulkLimit = sentFirstAir > 0 ? fileBytes / (sentFirstAir + windows * turn) : 0;
  return b;
}

std::string breakdownText(const AirBreakdown& b) {
  return fixed(b.span, 1) + " s: data " + fixed(b.data, 1) + ", sent twice or lost " + fixed(b.again, 1) +
         ", TXDELAY " + fixed(b.txdelay, 1) + ", far turnaround " + fixed(b.farTurn, 1) + ", own " +
         fixed(b.ownTurn, 1) + ", T1 after a loss " + fixed(b.t1Wait, 1) + ", rest " + fixed(b.other, 1) +
         "; " + std::to_string(b.transmissions) + " transmissions (" + std::to_string(b.lost) + " lost, " +
         std::to_string(b.damaged) + " damages), turnaround " + fixed(b.turnaround * 1000, 0) + " ms, " +
         std::to_string(b.dataFrames) + " I frames";
}

}  // namespace nodus::bench
