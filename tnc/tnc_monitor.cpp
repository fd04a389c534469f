// The TNC-2's monitor line and the stations heard.
#include "tnc/tnc_monitor.h"

#include <algorithm>

namespace nodus {

std::string tnc2MonitorLine(const Ax25Frame& f, const TncSettings& s, const std::string& stamp) {
  const bool carriesText = f.type == Ax25Type::I || f.type == Ax25Type::UI;
  if (!carriesText && !s.mcom) return {};
  if (f.type != Ax25Type::UI && !s.mall) return {};
  std::string line = callText(f.source) + ">" + callText(f.dest);
  if (s.mrpt) {
    // One past the index of the last digipeater whose flag is set, 0 for none. Only that one gets
    // the star: with A and B flagged and C not, the path reads ",A,B*,C".
    size_t repeated = 0;
    for (size_t i = 0; i < f.digis.size(); ++i)
      if (f.digis[i].flag) repeated = i + 1;
    for (size_t i = 0; i < f.digis.size(); ++i)
      line += "," + callText(f.digis[i]) + (i + 1 == repeated ? "*" : "");
  }
  if (!stamp.empty()) line += " [" + stamp + "]";
  if (!carriesText) return line + " <" + controlText(f) + ">";
  std::string text = f.info;
  // Every line feed becomes a carriage return before the trailing ones are cut, so "Hi\r\n" turns
  // into "Hi\r\r" and then "Hi". The line is returned without an ending.
  std::replace(text.begin(), text.end(), '\n', '\r');
  while (!text.empty() && text.back() == '\r') text.pop_back();
  return line + (s.headerln ? ":\r" : ":") + text;
}

std::string monitorDropLine(uint64_t dropped) {
  return "*** " + std::to_string(dropped) + (dropped == 1 ? " monitor frame" : " monitor frames") +
         " dropped (buffer full)";
}

void HeardList::heard(const Ax25Frame& f, double t) {
  const std::string call = callText(f.source);
  const bool via = std::any_of(f.digis.begin(), f.digis.end(), [](const Ax25Address& d) { return d.flag; });
  // Removing the old entry first keeps one entry per call and moves a station heard again to the
  // front. The list therefore grows by one at most, and a single pop_back() restores the limit.
  std::erase_if(entries_, [&](const Entry& e) { return e.call == call; });
  entries_.push_front({call, via, t});
  if (entries_.size() > kMost) entries_.pop_back();
}

}  // namespace nodus
