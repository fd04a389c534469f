// The TNC-2's monitor line, its dates, the stations heard and the health
// counters.
#include "tnc/tnc2/tnc_monitor.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace nodus {

std::string tnc2ControlText(const Ax25Frame& f) {
  const std::string nr = std::to_string(f.nr);
  switch (f.type) {
    case Ax25Type::I:
      return "I " + std::to_string(f.ns) + " " + nr;
    case Ax25Type::RR:
      return "RR " + nr;
    case Ax25Type::RNR:
      return "RNR " + nr;
    case Ax25Type::REJ:
      return "REJ " + nr;
    // The frames of AX.25 2.2, which a TNC-2 never shows, by their own names.
    case Ax25Type::SREJ:
      return "SREJ " + nr;
    case Ax25Type::SABME:
      return "SABME";
    case Ax25Type::XID:
      return "XID";
    case Ax25Type::TEST:
      return "TEST";
    case Ax25Type::SABM:
      // SABM and DISC take the one-letter forms of the monitor, while SABME keeps its own name, so
      // the two kinds of connect request stay distinct.
      return "C";
    case Ax25Type::DISC:
      return "D";
    case Ax25Type::UA:
      return "UA";
    case Ax25Type::DM:
      return "DM";
    case Ax25Type::FRMR:
      return "FRMR";
    case Ax25Type::UI:
      return "UI";
  }
  return {};
}

std::string tnc2MonitorLine(const Ax25Frame& f, const TncSettings& s, const std::string& stamp) {
  const bool carriesText = f.type == Ax25Type::I || f.type == Ax25Type::UI;
  if (!carriesText && !s.mcom) return {};
  if (f.type != Ax25Type::UI && !s.mall) return {};
  std::string line = callText(f.source) + ">" + callText(f.dest);
  if (s.mrpt) {
    // One past the last digipeater whose flag is set, 0 when none is. Only that one is starred: A
    // and B flagged and C not gives 2, and the line reads ",A,B*,C".
    size_t repeated = 0;
    for (size_t i = 0; i < f.digis.size(); ++i)
      if (f.digis[i].flag) repeated = i + 1;
    for (size_t i = 0; i < f.digis.size(); ++i)
      line += "," + callText(f.digis[i]) + (i + 1 == repeated ? "*" : "");
  }
  if (!stamp.empty()) line += " [" + stamp + "]";
  // MCOM names the kind of a connected frame, the I frame's numbers too.
  if (s.mcom && f.type != Ax25Type::UI) line += " <" + tnc2ControlText(f) + ">";
  if (!carriesText) return line;
  std::string text = f.info;
  // Line ends become CR before the trailing ones are cut, so "HI\r\n" ends as "HI" and the line
  // carries no terminator of its own.
  std::replace(text.begin(), text.end(), '\n', '\r');
  while (!text.empty() && text.back() == '\r') text.pop_back();
  return line + (s.headerln ? ":\r" : ":") + text;
}

std::string monitorDropLine(uint64_t dropped) {
  return "*** " + std::to_string(dropped) + (dropped == 1 ? " monitor frame" : " monitor frames") +
         " dropped (buffer full)";
}

std::string tnc2DateTime(int64_t seconds, bool dayusa) {
  using namespace std::chrono;
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                        "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const sys_seconds now{std::chrono::seconds(seconds)};
  // floor, unlike a truncating cast, keeps moments before 1970 on the right day: -1 falls on 31
  // December 1969 and leaves 23:59:59, never a negative time.
  const sys_days today = floor<days>(now);
  const year_month_day date{today};
  const hh_mm_ss time{now - today};
  const unsigned m = unsigned(date.month()), d = unsigned(date.day());
  // The remainders by 100 here and below hold each field to two digits, which the fixed buffers
  // count on.
  const int yy = int(date.year()) % 100;
  char day[16];
  if (dayusa)
    std::snprintf(day, sizeof day, "%02u/%02u/%02d", m % 100u, d % 100u, yy);
  else
    std::snprintf(day, sizeof day, "%02u-%s-%02d", d % 100u, kMonths[(m + 11) % 12], yy);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s %02d:%02d:%02d", day, int(time.hours().count()) % 100,
                int(time.minutes().count()) % 100, int(time.seconds().count()) % 100);
  return buf;
}

void HeardList::heard(const Ax25Frame& f, double t) {
  const std::string call = callText(f.source);
  const bool via = std::any_of(f.digis.begin(), f.digis.end(), [](const Ax25Address& d) { return d.flag; });
  // The station's older entry goes first, so a call is listed once, with the time and route of its
  // latest frame.
  std::erase_if(entries_, [&](const Entry& e) { return e.call == call; });
  entries_.push_front({call, via, t});
  // A call adds one entry at most, so removing one is enough to keep the limit.
  if (entries_.size() > kMost) entries_.pop_back();
}

void HealthCounts::count(const Ax25Frame& f, bool ours, const std::string& mycall,
                         const std::string& myalias) {
  const std::string source = callText(f.source), dest = callText(f.dest);
  if (ours) {
    ++txcount;
    // A frame of ours from another station is one we repeated.
    if (source != mycall && source != myalias) {
      // A repeated frame counts in txcount and digisent but in no counter by kind.
      ++digisent;
      return;
    }
  } else {
    ++rxcount;
    // A frame for others counts in rxcount alone. The empty alias is tested first so that it can't
    // match a destination.
    if (dest != mycall && (myalias.empty() || dest != myalias)) return;
  }
  const bool sabm = f.type == Ax25Type::SABM || f.type == Ax25Type::SABME;
  // Stays null for kinds with no counter of their own, such as UI, RR or UA. SABME counts with
  // SABM, and SREJ with REJ.
  int* counter = nullptr;
  if (f.type == Ax25Type::I) counter = ours ? &sentifra : &rcvdifra;
  if (sabm) counter = ours ? &sentsabm : &rcvdsabm;
  if (f.type == Ax25Type::FRMR) counter = ours ? &sentfrmr : &rcvdfrmr;
  if (f.type == Ax25Type::REJ || f.type == Ax25Type::SREJ) counter = ours ? &sentrej : &rcvdrej;
  if (f.type == Ax25Type::RNR) counter = ours ? &sentrnr : &rcvdrnr;
  if (counter) ++*counter;
}

}  // namespace nodus
