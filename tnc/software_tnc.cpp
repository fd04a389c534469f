// The software TNC-2: the paced wire in both directions, the event loop that
// runs the TNC and its radio on the program's clock, the command mode and
// the guard rule of the three Ctrl-C.
#include "tnc/software_tnc.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "base/text.h"
#include "tnc/callsign.h"

namespace nodus {

namespace {
constexpr uint8_t kEtx = 3;
constexpr double kNever = std::numeric_limits<double>::infinity();
// A radio that makes data on demand is kept this far ahead of the wire.
constexpr size_t kRadioAhead = 1024;
constexpr double kWriteLimit = 2.5;
// While bytes flow, the wire wakes the program at most this often, as a
// serial driver hands bytes on in blocks: a rest per byte would cost more
// than the bytes. A write held for room waits at least kRoomTick, so that a
// send byte by byte does not rest per byte either.
constexpr double kWireTick = 0.01;
constexpr double kRoomTick = 0.005;
constexpr size_t kMaxDigipeaters = 8;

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
constexpr Command kCommands[] = {
    {"CONMODE", 4}, {"CONVERS", 4},  {"CONNECT", 1}, {"DAYTIME", 2},  {"DISCONNECT", 1}, {"TRANS", 1},
    {"K", 1},       {"MYCALL", 2},   {"MONITOR", 3}, {"MAXFRAME", 3}, {"PACLEN", 4},     {"?", 1},
    {"AIUTO", 5},   {"HELP", 4},     {"TXDELAY", 2}, {"PERSIST", 2},  {"SLOTTIME", 2},   {"FRACK", 2},
    {"RETRY", 3},   {"RESPTIME", 3}, {"CHECK", 2},   {"EMAXFRAME", 2}};

std::string commandName(const std::string& word) {
  for (const Command& c : kCommands) {
    std::string_view name = c.name;
    if (word.size() >= c.shortest && word.size() <= name.size() && name.substr(0, word.size()) == word)
      return c.name;
  }
  return word;
}

// The words of a connect's argument: blanks and commas both part them.
std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text + ' ') {
    if (c == ' ' || c == ',') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}
}  // namespace

SoftwareTnc::SoftwareTnc(Clock& clock, std::unique_ptr<Radio> radio, TncOptions options)
    : clock_(clock),
      radio_(std::move(radio)),
      pacing_(options.pacing),
      settings_(std::move(options.settings)) {}

SoftwareTnc::~SoftwareTnc() = default;

void SoftwareTnc::open(const std::string& settings) {
  const long speed = speedFromSettings(settings);
  if (!usableSpeed(speed))
    throw Failure(err::illegalFunctionCall, "the software TNC cannot use the speed in \"" + settings + "\"");
  byteTime_ = pacing_ ? 10.0 / double(speed) : 0;
  settings_.speed = speed;
  open_ = true;
  if (poweredOn_) return;
  poweredOn_ = true;
  radio_->start(*this, clock_.monotonicSeconds());
}

bool SoftwareTnc::cts() {
  service();
  return open_ && radioUp_ && up_.size() < kQueue && radio_->clearToSend();
}

void SoftwareTnc::service() {
  if (open_) advance(clock_.monotonicSeconds());
}

int SoftwareTnc::bytesWaiting() {
  service();
  return int(rx_.size());
}

uint8_t SoftwareTnc::readByte() {
  if (rx_.empty()) throw std::logic_error("readByte on an empty link queue");
  uint8_t b = rx_.front();
  rx_.pop_front();
  return b;
}

bool SoftwareTnc::write(std::string_view bytes) {
  if (!open_) throw Failure(err::deviceUnavailable, "the TNC link is not open");
  // A full input buffer, or a radio with enough in hand, holds clear-to-send
  // off; the write waits as long as the link's write limit allows.
  const double giveUp = clock_.monotonicSeconds() + kWriteLimit;
  for (;;) {
    const double now = clock_.monotonicSeconds();
    advance(now);
    const bool room = up_.empty() || up_.size() + bytes.size() <= kQueue;
    if (room && radioUp_ && radio_->clearToSend()) break;
    if (now >= giveUp) return false;
    // Room comes when enough of the queued bytes have gone over the wire;
    // the radio's readiness with its input or its next timer.
    double wakeAt = std::min(giveUp, timerDeadline());
    if (!room) {
      const size_t mustGo = std::min(up_.size(), up_.size() + bytes.size() - kQueue);
      wakeAt = std::min(wakeAt, std::max(up_[mustGo - 1].first, now + kRoomTick));
    }
    WaitSet w;
    radio_->addWaits(w);
    w.wakeAt(wakeAt);
    clock_.rest(w);
  }
  const double now = clock_.monotonicSeconds();
  for (char c : bytes) {
    upFreeAt_ = std::max(upFreeAt_, now) + byteTime_;
    up_.emplace_back(upFreeAt_, uint8_t(c));
  }
  advance(now);
  return true;
}

void SoftwareTnc::addWaits(WaitSet& w) {
  if (!open_) return;
  if (std::exchange(delivered_, false)) w.wakeAt(0);
  radio_->addWaits(w);
  if (!up_.empty()) w.wakeAt(std::max(up_.front().first, lastMoved_ + kWireTick));
  // Bytes for a full receive queue wait until the program reads it.
  if (!down_.empty() && rx_.size() < kQueue) w.wakeAt(std::max(down_.front().first, lastMoved_ + kWireTick));
  w.wakeAt(timerDeadline());
}

void SoftwareTnc::emit(std::string_view bytes, double t) {
  for (char c : bytes) {
    downFreeAt_ = std::max(downFreeAt_, t) + byteTime_;
    down_.emplace_back(downFreeAt_, uint8_t(c));
  }
  if (!bytes.empty()) lastDown_ = bytes.back();
}

// A message of the TNC's own starts on a line of its own.
void SoftwareTnc::startLine(double t) {
  if (lastDown_ != '\r') emit("\r", t);
}

// Runs everything due by `now` in time order: the radio's input, bytes from
// the program, guard timers, the radio's timers; then hands the program what
// has arrived.
void SoftwareTnc::advance(double now) {
  radio_->service(now);
  for (;;) {
    const double byteAt = up_.empty() ? kNever : up_.front().first;
    const double timerAt = timerDeadline();
    if (byteAt <= now && byteAt <= timerAt) {
      const uint8_t b = up_.front().second;
      up_.pop_front();
      lastMoved_ = now;
      fromProgram(b, byteAt);
    } else if (timerAt <= now) {
      onTimer(timerAt);
    } else {
      deliver(now);
      if (peer_.empty() || down_.size() >= kRadioAhead || !radio_->pump(std::min(now, downFreeAt_))) return;
    }
  }
}

void SoftwareTnc::deliver(double now) {
  while (!down_.empty() && down_.front().first <= now && rx_.size() < kQueue) {
    delivered_ = true;
    lastMoved_ = now;
    rx_.push_back(down_.front().second);
    down_.pop_front();
  }
}

double SoftwareTnc::guardDeadline() const {
  if (etxHeld_ == 0) return kNever;
  return lastEtxAt_ + (etxHeld_ == 3 ? kGuardAfter : kGuardGap);
}

double SoftwareTnc::timerDeadline() const { return std::min(guardDeadline(), radio_->deadline()); }

void SoftwareTnc::onTimer(double t) {
  if (t >= guardDeadline()) {
    if (etxHeld_ == 3) {
      etxHeld_ = 0;
      enterCommandMode(t);
    } else {
      releaseHeldEtx(t);
    }
    return;
  }
  radio_->onTime(t);
}

void SoftwareTnc::fromProgram(uint8_t b, double t) {
  const double silence = t - lastUpAt_;
  lastUpAt_ = t;
  if (!dataMode_) {
    commandByte(b, t);
    return;
  }
  if (!dataTransparent_) {
    // Converse mode: Ctrl-C alone is the way back.
    if (b == kEtx)
      enterCommandMode(t);
    else
      radio_->send(b, t);
    return;
  }
  if (b == kEtx && etxHeld_ < 3 && (etxHeld_ > 0 || silence >= kGuardBefore)) {
    ++etxHeld_;
    lastEtxAt_ = t;
    return;
  }
  releaseHeldEtx(t);
  radio_->send(b, t);
}

// Ctrl-C that did not make the escape were data after all.
void SoftwareTnc::releaseHeldEtx(double t) {
  for (; etxHeld_ > 0; --etxHeld_) radio_->send(kEtx, t);
}

void SoftwareTnc::enterCommandMode(double t) {
  dataMode_ = false;
  line_.clear();
  emit("\rcmd:", t);
}

void SoftwareTnc::commandByte(uint8_t b, double t) {
  if (b == '\r') {
    emit("\r", t);
    std::string line;
    line.swap(line_);
    execute(line, t);
  } else if (b == 8 || b == 127) {
    if (!line_.empty()) {
      line_.pop_back();
      emit("\b \b", t);
    }
  } else if (b >= 32 && line_.size() < 128) {
    line_ += char(b);
    emit(std::string(1, char(b)), t);
  }
}

// "NAME n" shows a number, "NAME n" with a value in [low, high] sets it.
std::string SoftwareTnc::number(const char* name, int& value, int low, int high, const std::string& arg) {
  if (arg.empty()) return std::string(name) + " " + std::to_string(value);
  if (arg.size() > 5 || arg.find_first_not_of("0123456789") != std::string::npos) return "EH?";
  const int n = std::stoi(arg);
  if (n < low || n > high) return "EH?";
  const std::string answer = std::string(name) + " was " + std::to_string(value);
  value = n;
  return answer;
}

void SoftwareTnc::execute(const std::string& typed, double t) {
  const std::string line = trimBlanks(typed);
  if (line.empty()) {
    emit("cmd:", t);
    return;
  }
  const size_t blank = line.find(' ');
  const std::string name = commandName(upperAscii(line.substr(0, blank)));
  const std::string arg = blank == std::string::npos ? "" : trimBlanks(line.substr(blank));
  const std::string what = upperAscii(arg);
  std::optional<std::string> answer;  // none: the radio answers later
  if (name == "CONMODE") {
    const char* now = transparent_ ? "TRANS" : "CONVERS";
    if (what.empty()) {
      answer = std::string("CONMODE ") + now;
    } else if (what == "T" || what == "TRANS" || what == "C" || what == "CONVERS") {
      answer = std::string("CONMODE was ") + now;
      transparent_ = what[0] == 'T';
    } else {
      answer = "EH?";
    }
  } else if (name == "DAYTIME") {
    if (what.empty())
      answer = clockSet_ ? "DAYTIME " + tncTime(t) : "?clock not set";
    else
      answer = setClock(what, t) ? "" : "EH?";
  } else if (name == "CONNECT") {
    answer = connectCommand(what, t);
  } else if (name == "DISCONNECT") {
    if (peer_.empty() && !connecting_)
      answer = "Not while disconnected";
    else
      radio_->disconnect(t);
  } else if (name == "TRANS" || name == "CONVERS" || name == "K") {
    if (peer_.empty()) {
      answer = "Not while disconnected";
    } else {
      dataMode_ = true;
      dataTransparent_ = name == "TRANS";
    }
  } else if (name == "MYCALL") {
    const std::string was = settings_.mycall;
    if (what.empty()) {
      answer = "MYCALL " + was;
    } else if (!peer_.empty() || connecting_) {
      answer = "Not while connected";
    } else if (std::string why = callProblem(what); !why.empty()) {
      answer = "EH? " + what + " " + why;
    } else {
      settings_.mycall = normalCall(what);
      answer = radio_->mycallChanged(t) ? "MYCALL was " + was : "EH? " + settings_.mycall + " refused";
    }
  } else if (name == "MONITOR") {
    const char* now = settings_.monitor ? "ON" : "OFF";
    if (what.empty()) {
      answer = std::string("MONITOR ") + now;
    } else if (what == "ON" || what == "OFF") {
      answer = std::string("MONITOR was ") + now;
      settings_.monitor = what == "ON";
      radio_->monitorChanged(t);
    } else {
      answer = "EH?";
    }
  } else if (name == "PACLEN") {
    answer = number("PACLEN", settings_.paclen, 1, 256, what);
  } else if (name == "MAXFRAME") {
    answer = number("MAXFRAME", settings_.maxframe, 1, 7, what);
  } else if (name == "EMAXFRAME") {
    answer = number("EMAXFRAME", settings_.emaxframe, 0, 63, what);
  } else if (name == "TXDELAY") {
    answer = number("TXDELAY", settings_.txdelay, 0, 120, what);
  } else if (name == "PERSIST") {
    answer = number("PERSIST", settings_.persist, 0, 255, what);
  } else if (name == "SLOTTIME") {
    answer = number("SLOTTIME", settings_.slottime, 0, 250, what);
  } else if (name == "FRACK") {
    answer = number("FRACK", settings_.frack, 1, 15, what);
  } else if (name == "RETRY") {
    answer = number("RETRY", settings_.retry, 0, 15, what);
  } else if (name == "RESPTIME") {
    answer = number("RESPTIME", settings_.resptime, 0, 250, what);
  } else if (name == "CHECK") {
    answer = number("CHECK", settings_.check, 0, 250, what);
  } else if (name == "?" || name == "AIUTO" || name == "HELP") {
    answer = radio_->help() +
             "C CALL [VIA DIGI,...], D, CONM T|C, K o CONV, T, DA [aammgghhmmss], MY CALL,\r"
             "MON ON|OFF, PACL 1-256, MAX 1-7";
  } else {
    answer = radio_->command(name, arg, t);
    if (!answer) answer = "EH?";
  }
  // A command that connected goes on in data mode, without a prompt.
  if (!answer || dataMode_) return;
  if (!answer->empty()) *answer += '\r';
  emit(*answer + "cmd:", t);
}

// "C" shows the link state; "C CALL [VIA|V DIGI,DIGI]" starts a connect.
std::optional<std::string> SoftwareTnc::connectCommand(const std::string& what, double t) {
  if (what.empty()) {
    if (connecting_) return "Link state is: CONNECT in progress";
    return peer_.empty() ? "Link state is: DISCONNECTED" : "Link state is: CONNECTED to " + peer_;
  }
  if (!peer_.empty()) return "Already connected to " + peer_;
  if (connecting_) return "Link state is: CONNECT in progress";
  std::vector<std::string> list = words(what);
  Path to;
  to.call = list[0];
  if (list.size() > 1) {
    if (list[1] != "VIA" && list[1] != "V") return "EH?";
    to.via.assign(list.begin() + 2, list.end());
    if (to.via.empty() || to.via.size() > kMaxDigipeaters) return "EH?";
  }
  std::string problem;
  auto check = [&](std::string& call) {
    if (std::string why = callProblem(call); why.empty())
      call = normalCall(call);
    else if (problem.empty())
      problem = "EH? " + call + " " + why;
  };
  check(to.call);
  for (std::string& digi : to.via) check(digi);
  if (!problem.empty()) return problem;
  connecting_ = true;
  radio_->connect(to, t);
  return std::nullopt;
}

void SoftwareTnc::prompt(double t) { emit("cmd:", t); }

// --- what the radio reports

void SoftwareTnc::radioUp(std::string_view banner, double t) {
  radioUp_ = true;
  line_.clear();
  startLine(t);
  emit(std::string(banner) + "\r", t);
  prompt(t);
}

void SoftwareTnc::radioDown(std::string_view why, double t) {
  // A connection ends as a lost carrier does: DCD drops at once, and the
  // message follows a moment later, so that a transfer reading the link
  // sees the carrier gone before any byte that is not the station's.
  const double noteAt = peer_.empty() ? t : t + kLostNoteDelay;
  radioUp_ = false;
  radioDownWhy_ = why;
  peer_.clear();
  connecting_ = false;
  dataMode_ = false;
  etxHeld_ = 0;
  startLine(noteAt);
  emit(std::string(why) + "\r", noteAt);
}

void SoftwareTnc::linkUp(const std::string& call, double t) {
  startLine(t);
  emit("*** CONNECTED to " + call + "\r", t);
  connecting_ = false;
  peer_ = call;
  line_.clear();
  dataMode_ = true;
  dataTransparent_ = transparent_;
  etxHeld_ = 0;
}

void SoftwareTnc::linkDown(bool retryOut, double t) {
  peer_.clear();
  connecting_ = false;
  dataMode_ = false;
  etxHeld_ = 0;
  line_.clear();
  startLine(t);
  emit(retryOut ? "*** retry count exceeded\r*** DISCONNECTED\r" : "*** DISCONNECTED\r", t);
  prompt(t);
}

void SoftwareTnc::monitored(std::string_view text, double t) {
  // At the prompt only: in data mode every byte is the connection's.
  if (!settings_.monitor || dataMode_) return;
  startLine(t);
  emit(text, t);
  startLine(t);
}

// --- the TNC clock

bool SoftwareTnc::setClock(const std::string& digits, double t) {
  if ((digits.size() != 10 && digits.size() != 12) ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  auto two = [&](size_t i) { return (digits[i] - '0') * 10 + (digits[i + 1] - '0'); };
  using namespace std::chrono;
  const int yy = two(0);
  const year_month_day date{year(yy < 80 ? 2000 + yy : 1900 + yy), month(unsigned(two(2))),
                            day(unsigned(two(4)))};
  const int hh = two(6), mm = two(8), ss = digits.size() == 12 ? two(10) : 0;
  if (!date.ok() || hh > 23 || mm > 59 || ss > 59) return false;
  clockBase_ = (sys_days(date).time_since_epoch() / seconds(1)) + hh * 3600 + mm * 60 + ss;
  clockSetAt_ = t;
  clockSet_ = true;
  return true;
}

std::string SoftwareTnc::tncTime(double t) const {
  using namespace std::chrono;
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
