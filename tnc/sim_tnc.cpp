// The simulated TNC: the paced wire in both directions, the event loop that
// runs the TNC and its station on the program's clock, the command mode and
// the guard rule of the three Ctrl-C.
#include "tnc/sim_tnc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>

#include "base/failure.h"
#include "base/text.h"

namespace nodus {

namespace {
// Models the serial line as two queues of bytes stamped with their arrival times: write() fills
// up_, emit() fills down_. Nothing runs by itself; service(), cts(), bytesWaiting() and write()
// call advance(), which replays due bytes and timers in time order and moves arrived bytes into
// rx_ for readByte(). fromProgram() sends each byte either to the command line, which execute()
// runs, or to the connected station. dataMode_ is true only while station_ is set, and the data
// paths use station_ without a test because of that.
constexpr uint8_t kEtx = 3;
constexpr double kNever = std::numeric_limits<double>::infinity();
// A station's send is kept this far ahead of the wire, not further.
constexpr size_t kStationAhead = 1024;

bool usableSpeed(long speed) {
  for (long s : {300L, 600L, 1200L, 2400L, 4800L, 9600L, 19200L, 38400L, 57600L, 115200L})
    if (s == speed) return true;
  return false;
}

// The TNC-2 command names and the shortest abbreviation each takes.
struct Command {
  const char* name;
  size_t shortest;
};
// The minimum lengths settle shared beginnings: CON is too short for CONMODE and gives CONNECT,
// CONM gives CONMODE, and D gives DISCONNECT because DAYTIME needs two letters.
constexpr Command kCommands[] = {{"CONMODE", 4}, {"CONNECT", 1}, {"DAYTIME", 2}, {"DISCONNECT", 1},
                                 {"TRANS", 1},   {"BBS", 3},     {"VISITA", 6},  {"?", 1},
                                 {"AIUTO", 5},   {"HELP", 4}};

// Expects upper case and returns the full name when the word is a long enough beginning of it. An
// empty or unknown word gives an empty string, which execute() answers with EH?.
std::string commandName(const std::string& word) {
  for (const Command& c : kCommands) {
    std::string_view name = c.name;
    if (word.size() >= c.shortest && word.size() <= name.size() && name.substr(0, word.size()) == word)
      return c.name;
  }
  return {};
}

// Splits at semicolons and drops blank pieces: "H; YW;;B" gives H, YW and B. Without an argument
// the visitor types a default script.
std::vector<std::string> visitorScript(const std::string& arg) {
  if (arg.empty()) return {"H", "YW", "B"};
  std::vector<std::string> lines;
  size_t from = 0;
  for (;;) {
    size_t semi = arg.find(';', from);
    std::string line = trimBlanks(arg.substr(from, semi - from));
    if (!line.empty()) lines.push_back(line);
    if (semi == std::string::npos) return lines;
    from = semi + 1;
  }
}
}  // namespace

SimulatedTnc::SimulatedTnc(Clock& clock, SimTncOptions options) : clock_(clock), options_(options) {}

SimulatedTnc::~SimulatedTnc() = default;

void SimulatedTnc::open(const std::string& settings) {
  const long speed = speedFromSettings(settings);
  // Tested before any member changes, so a refused speed leaves the link as it was.
  if (!usableSpeed(speed))
    throw Failure(err::illegalFunctionCall, "the simulated TNC cannot use the speed in \"" + settings + "\"");
  // At 9600 bit/s a byte takes about 1.04 ms. Without pacing it takes no time, and bytes are due
  // the moment they are queued.
  byteTime_ = options_.pacing ? 10.0 / double(speed) : 0;
  open_ = true;
  // Closing the link does not switch the TNC off: a second open() finds its mode, clock and
  // connection kept, and no banner is sent again.
  if (poweredOn_) return;
  poweredOn_ = true;
  // One line: with the status screen and the start-up commands it still
  // leaves the program's title on the screen.
  emit(
      "TNC-2 simulato, ?=aiuto. TNC vero: --device /dev/ttyUSB0 o rfc2217://host:porta\r"
      "cmd:",
      clock_.monotonicSeconds());
}

bool SimulatedTnc::cts() {
  service();
  return open_ && up_.size() < kQueue;
}

void SimulatedTnc::service() {
  if (open_) advance(clock_.monotonicSeconds());
}

int SimulatedTnc::bytesWaiting() {
  service();
  return int(rx_.size());
}

// Does not run the event loop; the caller first makes sure through bytesWaiting() that a byte is
// there.
uint8_t SimulatedTnc::readByte() {
  if (rx_.empty()) throw std::logic_error("readByte on an empty link queue");
  uint8_t b = rx_.front();
  rx_.pop_front();
  return b;
}

// Takes all the bytes or none: false means that nothing was queued.
bool SimulatedTnc::write(std::string_view bytes) {
  if (!open_) throw Failure(err::deviceUnavailable, "the TNC link is not open");
  // A full input buffer holds clear-to-send off; the write waits for room as
  // long as the link's write limit allows.
  const double giveUp = clock_.monotonicSeconds() + 2.5;
  for (;;) {
    const double now = clock_.monotonicSeconds();
    advance(now);
    // An empty queue accepts a write of any size, otherwise one larger than kQueue could never go
    // out.
    if (up_.empty() || up_.size() + bytes.size() <= kQueue) break;
    if (now >= giveUp) return false;
    // Room comes when enough of the queued bytes have gone over the wire.
    const size_t mustGo = std::min(up_.size(), up_.size() + bytes.size() - kQueue);
    const double roomAt = std::min(up_[mustGo - 1].first, giveUp);
    // At least 1 ms so that the loop does not spin, at most 100 ms so that the station and the
    // timers keep being served meanwhile.
    clock_.waitForInput({}, std::clamp(int(std::ceil((roomAt - now) * 1000)), 1, 100));
  }
  // Read again because the loop above may have waited.
  const double now = clock_.monotonicSeconds();
  for (char c : bytes) {
    // A byte starts when the one before it has left the wire, or now if the wire is free. At 1200
    // bit/s three bytes written together at 0 arrive after about 8.3, 16.7 and 25 ms.
    upFreeAt_ = std::max(upFreeAt_, now) + byteTime_;
    up_.emplace_back(upFreeAt_, uint8_t(c));
  }
  advance(now);
  return true;
}

void SimulatedTnc::emit(std::string_view bytes, double t) {
  for (char c : bytes) {
    // The time t is that of the event being replayed and may lie before the present; a busy wire
    // pushes the bytes back behind those already queued.
    downFreeAt_ = std::max(downFreeAt_, t) + byteTime_;
    down_.emplace_back(downFreeAt_, uint8_t(c));
  }
}

// Runs everything due by `now` in time order: bytes from the program, guard
// timers, the station's timers; then hands the program what has arrived.
void SimulatedTnc::advance(double now) {
  for (;;) {
    const double byteAt = up_.empty() ? kNever : up_.front().first;
    const double timerAt = timerDeadline();
    // On a tie the byte goes before the timer, so a Ctrl-C that arrives exactly at the end of the
    // gap still counts.
    if (byteAt <= now && byteAt <= timerAt) {
      const uint8_t b = up_.front().second;
      up_.pop_front();
      fromProgram(b, byteAt);
    } else if (timerAt <= now) {
      // The timer gets its own due time, not now, so replies are stamped correctly even when the
      // program calls in late.
      onTimer(timerAt);
    } else {
      // Reached only when no byte or timer is due. Delivering first shortens down_, on which the
      // look-ahead limit below is tested. A block is dated from when the wire fell free, so
      // infrequent calls do not slow a transfer.
      deliver(now);
      // A streaming station has its next block ready when the wire frees.
      if (!station_ || down_.size() >= kStationAhead || !station_->pumpBlock(std::min(now, downFreeAt_)))
        return;
    }
  }
}

void SimulatedTnc::deliver(double now) {
  // When rx_ is full, arrived bytes stay in down_ in order instead of being lost, and a growing
  // down_ in turn stops the station's streaming.
  while (!down_.empty() && down_.front().first <= now && rx_.size() < kQueue) {
    rx_.push_back(down_.front().second);
    down_.pop_front();
  }
}

double SimulatedTnc::guardDeadline() const {
  if (etxHeld_ == 0) return kNever;
  // After one or two Ctrl-C this is the latest time for the next; after the third it is the end of
  // the closing silence.
  return lastEtxAt_ + (etxHeld_ == 3 ? kGuardAfter : kGuardGap);
}

double SimulatedTnc::timerDeadline() const {
  return std::min(guardDeadline(), station_ ? station_->deadline() : kNever);
}

void SimulatedTnc::onTimer(double t) {
  // When both timers are due at once the guard goes first. If it is not due, the deadline came
  // from the station, so station_ is set below.
  if (t >= guardDeadline()) {
    if (etxHeld_ == 3) {
      etxHeld_ = 0;
      enterCommandMode(t);
    } else {
      // The next Ctrl-C did not come within the gap, so those held go to the station as data.
      releaseHeldEtx(t);
    }
    return;
  }
  station_->onTime(t);
}

void SimulatedTnc::fromProgram(uint8_t b, double t) {
  // Taken from arrival times on the wire, before lastUpAt_ is overwritten.
  const double silence = t - lastUpAt_;
  lastUpAt_ = t;
  if (!dataMode_) {
    commandByte(b, t);
    return;
  }
  if (!transparent_) {
    // Converse mode: Ctrl-C alone is the way back.
    if (b == kEtx)
      enterCommandMode(t);
    else
      station_->take(b, t);
    return;
  }
  // Only the first Ctrl-C needs silence before it; too long a gap later on is caught by the guard
  // timer, which empties the count. With other data last at 9.0 s and Ctrl-C at 10.0, 10.3 and
  // 10.6, command mode comes at 11.6.
  if (b == kEtx && etxHeld_ < 3 && (etxHeld_ > 0 || silence >= kGuardBefore)) {
    ++etxHeld_;
    lastEtxAt_ = t;
    return;
  }
  // The held Ctrl-C go ahead of this byte to keep the order of the data. A fourth Ctrl-C also ends
  // up here and is passed on with the three.
  releaseHeldEtx(t);
  station_->take(b, t);
}

// Ctrl-C that did not make the escape were data after all.
void SimulatedTnc::releaseHeldEtx(double t) {
  for (; etxHeld_ > 0; --etxHeld_) station_->take(kEtx, t);
}

// The station stays connected, and TRANS returns to it. Clearing line_ keeps an old unfinished
// command out of the next one.
void SimulatedTnc::enterCommandMode(double t) {
  dataMode_ = false;
  line_.clear();
  emit("\rcmd:", t);
}

void SimulatedTnc::commandByte(uint8_t b, double t) {
  if (b == '\r') {
    emit("\r", t);
    std::string line;
    line.swap(line_);
    execute(line, t);
  } else if (b == 8 || b == 127) {
    // On an empty line nothing is echoed, so the prompt cannot be rubbed out.
    if (!line_.empty()) {
      line_.pop_back();
      emit("\b \b", t);
    }
  } else if (b >= 32 && line_.size() < 128) {
    line_ += char(b);
    emit(std::string(1, char(b)), t);
  }
}

void SimulatedTnc::execute(const std::string& typed, double t) {
  const std::string line = trimBlanks(typed);
  const size_t blank = line.find(' ');
  const std::string name = commandName(upperAscii(line.substr(0, blank)));
  // arg keeps its case for the visitor's script, while what is the upper-case copy used for
  // comparing.
  const std::string arg = blank == std::string::npos ? "" : trimBlanks(line.substr(blank));
  const std::string what = upperAscii(arg);
  std::string answer;
  // Has to come before the name is looked at, since an empty name would be answered with EH?.
  if (line.empty()) {
    emit("cmd:", t);
    return;
  }
  if (name == "CONMODE") {
    const char* now = transparent_ ? "TRANS" : "CONVERS";
    if (what.empty())
      answer = std::string("CONMODE ") + now;
    else if (what == "T" || what == "TRANS" || what == "C" || what == "CONVERS") {
      answer = std::string("CONMODE was ") + now;
      transparent_ = what[0] == 'T';
    } else {
      answer = "EH?";
    }
  } else if (name == "DAYTIME") {
    // A successful setClock() leaves the answer empty, so only a new prompt follows.
    if (what.empty())
      answer = clockSet_ ? "DAYTIME " + tncTime(t) : "?clock not set";
    else if (!setClock(what, t))
      answer = "EH?";
  } else if (name == "CONNECT") {
    if (what.empty()) {
      answer = station_ ? "Link state is: CONNECTED to " + station_->call() : "Link state is: DISCONNECTED";
    } else if (station_) {
      answer = "Already connected to " + station_->call();
    } else if (what == DemoStation::kCall) {
      // Returns without a prompt, because connect() has already switched to data mode.
      connect(std::make_unique<DemoStation>([this](std::string_view b, double at) { emit(b, at); }), t);
      return;
    } else {
      answer = "*** retry count exceeded\r*** DISCONNECTED";
    }
  } else if (name == "BBS" || name == "VISITA") {
    if (station_) {
      answer = "Already connected to " + station_->call();
    } else {
      emit("IK0VIS si collega al tuo BBS (F8 per il modo BBS)\r", t);
      connect(std::make_unique<VisitingStation>([this](std::string_view b, double at) { emit(b, at); },
                                                visitorScript(arg)),
              t);
      return;
    }
  } else if (name == "?" || name == "AIUTO" || name == "HELP") {
    answer =
        "C IK0DEM     collega la stazione demo: chat e file con YAPP\r"
        "BBS [righe]  una stazione visita il tuo BBS (prima F8); righe separate da ;\r"
        "CONM T|C, DA [aammgghhmmss], D disconnette, T torna al collegamento";
  } else if (name == "DISCONNECT" || name == "TRANS") {
    if (!station_) {
      answer = "Not while disconnected";
    } else if (name == "TRANS") {
      // No prompt here either: the next byte from the program goes to the station.
      dataMode_ = true;
      return;
    } else {
      disconnect(t);
      return;
    }
  } else {
    answer = "EH?";
  }
  if (!answer.empty()) answer += '\r';
  emit(answer + "cmd:", t);
}

// The message is queued before connected() runs, so it reaches the program ahead of anything the
// station says first.
void SimulatedTnc::connect(std::unique_ptr<SimStation> station, double t) {
  emit("*** CONNECTED to " + station->call() + "\r", t);
  station_ = std::move(station);
  dataMode_ = true;
  etxHeld_ = 0;
  station_->connected(t);
}

void SimulatedTnc::disconnect(double t) {
  // Destroys the station along with any transfer it was running; bytes it had already emitted stay
  // in down_ and still arrive.
  station_.reset();
  dataMode_ = false;
  etxHeld_ = 0;
  emit("*** DISCONNECTED\rcmd:", t);
}

// --- the TNC clock

bool SimulatedTnc::setClock(const std::string& digits, double t) {
  // Takes yymmddhhmm with optional seconds. The digit check must precede two(), which does
  // arithmetic on the characters.
  if ((digits.size() != 10 && digits.size() != 12) ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  auto two = [&](size_t i) { return (digits[i] - '0') * 10 + (digits[i + 1] - '0'); };
  using namespace std::chrono;
  const int yy = two(0);
  // Years 80 to 99 fall in the 1900s and 00 to 79 in the 2000s: 79 is 2079, 80 is 1980.
  const year_month_day date{year(yy < 80 ? 2000 + yy : 1900 + yy), month(unsigned(two(2))),
                            day(unsigned(two(4)))};
  const int hh = two(6), mm = two(8), ss = digits.size() == 12 ? two(10) : 0;
  // Nothing is stored until all fields pass, so a bad date such as 31 February keeps the old
  // clock.
  if (!date.ok() || hh > 23 || mm > 59 || ss > 59) return false;
  // Dividing the days by one second gives a plain count of seconds: 800101000130 becomes 315532800
  // + 90 = 315532890.
  clockBase_ = (sys_days(date).time_since_epoch() / seconds(1)) + hh * 3600 + mm * 60 + ss;
  clockSetAt_ = t;
  clockSet_ = true;
  return true;
}

std::string SimulatedTnc::tncTime(double t) const {
  using namespace std::chrono;
  // Adds the whole seconds run since the clock was set. Set to 240229235930 and read 31.5 s later,
  // it shows 01/03/24 00:00:01.
  const sys_seconds now{seconds(clockBase_ + int64_t(std::floor(t - clockSetAt_)))};
  const sys_days today = floor<days>(now);
  const year_month_day date{today};
  const hh_mm_ss time{now - today};
  char buf[64];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%02d %02d:%02d:%02d", unsigned(date.day()) % 100u,
                unsigned(date.month()) % 100u, int(date.year()) % 100, int(time.hours().count()) % 100,
                int(time.minutes().count()) % 100, int(time.seconds().count()) % 100);
  return buf;
}

}  // namespace nodus
