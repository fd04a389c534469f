// The simulated stations behind the software TNC: who answers a connect,
// the BBS visitor's command, and the banner and help of the simulated TNC.
#include "tnc/radio/sim_radio.h"

#include <limits>
#include <utility>
#include <vector>

#include "base/text.h"
#include "tnc/radio/command_row.h"

namespace nodus {

namespace {
// Cuts the BBS argument at each semicolon, trims the pieces and drops empty ones: "H; ;B" gives H
// and B. An argument of semicolons alone gives an empty script, so the visitor connects and types
// nothing.
std::vector<std::string> visitorScript(const std::string& arg) {
  if (arg.empty()) return {"H", "YW", "B"};
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    size_t semi = arg.find(';', from);
    // At the last piece semi is npos, and the huge count that results is cut by substr to the end
    // of the text.
    std::string line = trimBlanks(arg.substr(from, semi - from));
    if (!line.empty()) lines.push_back(line);
    if (semi == std::string::npos) return lines;
    from = semi + 1;
  }
}
}  // namespace

void SimRadio::start(RadioEvents& events, double t) {
  events_ = &events;
  // One line: with the status screen and the start-up commands it still
  // leaves the program's title on the screen.
  events.radioUp("TNC-2 simulated, ? for help. Real: --device /dev/ttyUSB0 or rfc2217://host:port", t);
}

double SimRadio::deadline() const {
  // Time 0 has already passed, so a waiting answer is due on the very next pass.
  if (answer_) return 0;
  return station_ ? station_->deadline() : std::numeric_limits<double>::infinity();
}

void SimRadio::onTime(double t) {
  // The answer is taken out before it is told, so that a connect made from within linkDown finds
  // the radio free.
  if (std::optional<bool> up = std::exchange(answer_, std::nullopt)) {
    if (*up)
      connected(std::make_unique<DemoStation>(toTnc()), t);
    else
      events_->linkDown(std::exchange(id_, kNoConnection), true, t);
    return;
  }
  if (station_) station_->onTime(t);
}

SimStation::Emit SimRadio::toTnc() {
  return [this](std::string_view bytes, double at) { events_->received(id_, bytes, at); };
}

void SimRadio::connected(std::unique_ptr<SimStation> station, double t) {
  station_ = std::move(station);
  // A connect has already set the handle; a visiting station gets its own here. lastId_ only
  // counts up, so an ended connection's number is not given to the next.
  if (id_ == kNoConnection) id_ = ++lastId_;
  // linkUp goes first, since the station may speak as soon as it is connected and its bytes carry
  // this handle.
  events_->linkUp(id_, {station_->call(), {}}, t);
  station_->connected(t);
}

Connection SimRadio::connect(const Path& to, double t) {
  (void)t;
  if (station_ || answer_) return kNoConnection;
  id_ = ++lastId_;
  // Only decided here and told by onTime, as linkUp and linkDown may not come within the call. A
  // path with digipeaters finds nobody.
  answer_ = to.call == DemoStation::kCall && to.via.empty();
  return id_;
}

void SimRadio::disconnect(Connection c, double t) {
  if (c != id_) return;
  station_.reset();
  answer_.reset();
  // Cleared before linkDown, so that a connect started from there keeps its new handle.
  id_ = kNoConnection;
  events_->linkDown(c, false, t);
}

std::span<const TncCommand> SimRadio::commands() const {
  static const TncCommand rows[] = {
      radioCommand("BBS", "BBS [lines]: a station visits your BBS (F8 first); lines parted by ;", kSimSide),
      radioCommand("VISITA", "come BBS", kSimSide),
  };
  // The span only points at the rows, so they are static to outlive the call.
  return rows;
}

std::string SimRadio::command(const std::string& name, const std::string& arg, double t) {
  (void)name;
  if (station_) return "?already connected to " + station_->call();
  if (answer_) return "?already connected";
  events_->note(kNoConnection, "IK0VIS connects to your BBS (F8 for the BBS mode)\r", t);
  connected(std::make_unique<VisitingStation>(toTnc(), visitorScript(arg)), t);
  return "";
}

std::string SimRadio::help() const {
  return "C IK0DEM     connects the demo station: chat and files with YAPP\r"
         "BBS [lines]  a station visits your BBS (F8 first); lines parted by ;\r";
}

}  // namespace nodus
