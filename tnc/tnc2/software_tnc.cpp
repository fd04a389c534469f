// The software TNC-2: the paced wire in both directions, the event loop that
// runs the TNC and its radio on the program's clock, the command mode and
// the guard rule of the three Ctrl-C.
#include "tnc/tnc2/software_tnc.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>

#include "base/failure.h"
#include "base/text.h"
#include "tnc/ax25/callsign.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
// A radio that makes data on demand is kept this far ahead of the wire.
constexpr size_t kRadioAhead = 1024;
constexpr double kWriteLimit = 2.5;
// While bytes flow, the wire wakes the program a tick at a time, as a serial
// driver hands bytes on in blocks: a rest per few bytes would cost more than
// the bytes. Received bytes wait at most a tick while more follow them; a
// write held for room waits until a tick of the wire is free, and the bytes
// the program sent go to the radio a tick at a time (the last at once).
constexpr double kWireTick = 0.1;

bool usableSpeed(long speed) {
  for (long s : {300L, 600L, 1200L, 2400L, 4800L, 9600L, 19200L, 38400L, 57600L, 115200L})
    if (s == speed) return true;
  return false;
}

constexpr uint8_t kBackspace = 8, kDelete = 127;
constexpr double kPactimeUnit = 0.1;

}  // namespace

SoftwareTnc::SoftwareTnc(Clock& clock, std::unique_ptr<Radio> radio, TncOptions options)
    : clock_(clock),
      radio_(std::move(radio)),
      pacing_(options.pacing),
      policy_(std::move(options.policy)),
      defaults_(std::move(options.settings)),
      settings_(defaults_),
      memory_(std::move(options.memory)),
      startCommands_(std::move(options.commands)) {
  const TncMemoryText memory = memory_.read();
  replayMemory(memory);
  applyStartCommands();
  remember(clock_.monotonicSeconds());
}

// The memory's lines, each a parameter command; a line that is none, or
// whose value is bad, leaves that parameter at its default.
void SoftwareTnc::replayMemory(const TncMemoryText& memory) {
  std::string bad;
  int badCount = 0;
  size_t tooLong = 0;
  for (size_t i = 0; i < memory.lines.size(); ++i) {
    const std::string line = trimBlanks(memory.lines[i]);
    std::string why = "EH?";
    if (tooLong < memory.tooLong.size() && memory.tooLong[tooLong] == i + 1) {
      ++tooLong;
      why = "?too long";
    } else if (line.empty()) {
      continue;
    } else {
      why = setFromLine(line, settings_);
    }
    if (why.empty()) continue;
    if (badCount++ == 0) bad = "line " + std::to_string(i + 1) + " \"" + line.substr(0, 40) + "\" " + why;
  }
  const std::string file = memory_.file().string();
  if (!memory.problem.empty())
    memoryNote_ = "*** TNC memory " + file + ": " + memory.problem + "; factory settings";
  else if (badCount > 0)
    memoryNote_ = "*** TNC memory " + file + ": " + std::to_string(badCount) +
                  (badCount == 1 ? " line dropped (" : " lines dropped (first: ") + bad +
                  "); factory settings for those";
  if (!memory_.sharedNote().empty()) memoryNote_ += (memoryNote_.empty() ? "" : "\r") + memory_.sharedNote();
}

void SoftwareTnc::applyStartCommands() {
  for (const std::string& line : startCommands_) setFromLine(line, settings_);
}

// The memory is written when what it holds has changed, at most once a
// second: a client setting values in a loop costs one write a second.
void SoftwareTnc::remember(double t) { memory_.keep(memoryLines(settings_, defaults_), t); }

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
  return open_ && signedOn_ && takesInput();
}

// Room in the input buffer, and a radio ready for more.
bool SoftwareTnc::takesInput() {
  return up_.size() < kQueue && input().heldBytes < kQueue &&
         (!radioUp_ || radio_->clearToSend(input().conn));
}

void SoftwareTnc::service() {
  if (open_) advance(clock_.monotonicSeconds());
}

int SoftwareTnc::bytesWaiting() {
  // The radio is looked at once the queue is read, not for every byte read:
  // each look may take a pass's worth from the radio.
  if (rx_.empty()) service();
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
  // Once held for room, the write waits until a block is free.
  size_t need = bytes.size();
  for (;;) {
    const double now = clock_.monotonicSeconds();
    advance(now);
    const bool queueRoom = up_.empty() || up_.size() + need <= kQueue;
    const bool room = queueRoom && input().heldBytes < kQueue;
    // Once signed on the TNC stays on while its radio is away: it takes
    // characters and answers, so that no write waits for ever.
    if (room && signedOn_ && (!radioUp_ || radio_->clearToSend(input().conn))) break;
    if (now >= giveUp) return false;
    // Room comes when enough of the queued bytes have gone over the wire;
    // the radio's readiness with its input or its next timer. Input held
    // for a full output waits for the program to read, and in converse for
    // the channel: no byte makes room.
    double wakeAt = std::min(giveUp, timerDeadline());
    if (!queueRoom && !inputHeld()) {
      need = std::max(need, std::min(kQueue, bytes.size() + roomBlock()));
      const size_t mustGo = std::min(up_.size(), up_.size() + need - kQueue);
      wakeAt = std::min(wakeAt, up_.at(mustGo - 1));
    }
    WaitSet w;
    radio_->addWaits(w);
    w.wakeAt(wakeAt);
    clock_.rest(w);
  }
  const double now = clock_.monotonicSeconds();
  up_.push(bytes, now, byteTime_);
  advance(now);
  return true;
}

void SoftwareTnc::addWaits(WaitSet& w) {
  if (!open_) return;
  // Bytes handed on and not read yet, while more are on their way, wake the
  // program with the next tick, as a serial driver hands them on; the end of
  // a burst at once.
  if (std::exchange(delivered_, false) && !rx_.empty()) w.wakeAt(down_.empty() ? 0 : deliveryWake());
  radio_->addWaits(w);
  if (!up_.empty() && !inputHeld()) w.wakeAt(up_.at(std::min(up_.size(), roomBlock()) - 1));
  // Bytes for a full receive queue wait until the program reads it.
  if (!down_.empty() && rx_.size() < kQueue && !outputHeld_)
    w.wakeAt(std::max(down_.frontAt(), deliveryWake()));
  w.wakeAt(timerDeadline());
}

// A tick after bytes last moved; the last byte of a burst, with none of the
// program's bytes still to go (whose echo or answer may follow), when it
// arrives: an answer after a turnaround waits for no tick.
double SoftwareTnc::deliveryWake() const {
  const double tick = lastMoved_ + kWireTick;
  return up_.empty() ? std::min(tick, down_.freeAt()) : tick;
}

size_t SoftwareTnc::roomBlock() const {
  return byteTime_ > 0 ? std::max<size_t>(1, size_t(kWireTick / byteTime_)) : 1;
}

void SoftwareTnc::hangUp() {
  if (!open_) return;
  for (TncStream& s : streams_) {
    s.gather.clear();
    if (s.inUse()) radio_->hangUp(s.conn, clock_.monotonicSeconds());
  }
}

size_t SoftwareTnc::dropInput() {
  size_t dropped = up_.size();
  for (TncStream& s : streams_) {
    dropped += s.gather.size();
    s.gather.clear();
    if (s.inUse()) dropped += radio_->dropUnsent(s.conn);
  }
  up_.clear();
  return dropped;
}

// The TNC's own output, and data out of transparent mode: AUTOLF puts a LF
// after every CR.
void SoftwareTnc::emit(std::string_view bytes, double t) {
  if (bytes.empty()) return;
  lastDown_ = bytes.back();
  if (!settings_.autolf || bytes.find('\r') == std::string_view::npos) {
    down_.push(bytes, t, byteTime_);
    return;
  }
  std::string out;
  out.reserve(bytes.size() + 8);
  for (char c : bytes) {
    out += c;
    if (c == '\r') out += '\n';
  }
  down_.push(out, t, byteTime_);
}

// A station's data: as it came in transparent mode, otherwise as the
// TNC's own text (AUTOLF).
void SoftwareTnc::showReceived(std::string_view data, double t) {
  if (dataMode_ && dataTransparent_) {
    down_.push(data, t, byteTime_);
    if (!data.empty()) lastDown_ = data.back();
  } else {
    emit(data, t);
  }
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
    const bool held = !up_.empty() && inputHeld();
    if (held) inputFrom_ = now;
    const double byteAt = up_.empty() || held ? kNever : std::max(up_.frontAt(), inputFrom_);
    const double timerAt = timerDeadline();
    if (byteAt <= now && byteAt <= timerAt) {
      const uint8_t b = up_.front();
      up_.pop();
      lastMoved_ = now;
      fromProgram(b, byteAt);
    } else if (timerAt <= now) {
      onTimer(timerAt);
    } else {
      deliver(now);
      if (!anyInUse() || down_.size() >= kRadioAhead ||
          !radio_->produceOnDemand(std::min(now, down_.freeAt())))
        return;
    }
  }
}

// The program's input waits where it is, and nothing it sent is lost: while
// the output is full, so that its answers wait for the program to read; and
// in converse mode while disconnected, while the line before waits for the
// channel (the COMMAND character goes at once). START and STOP are taken
// even then, or a terminal that sent STOP could never have its output back.
bool SoftwareTnc::inputHeld() {
  if (isFlowByte(up_.front())) return false;
  if (!takingInput()) return true;
  return dataMode_ && !dataTransparent_ && !input().linked() && radioUp_ &&
         up_.front() != uint8_t(settings_.command) && !radio_->clearToSend(kNoConnection);
}

void SoftwareTnc::deliver(double now) {
  tellInputFlow();
  // STOP holds the output until START.
  while (!outputHeld_ && !down_.empty() && down_.frontAt() <= now && rx_.size() < kQueue) {
    delivered_ = true;
    lastMoved_ = now;
    rx_.push_back(down_.front());
    down_.pop();
  }
}

bool SoftwareTnc::isFlowByte(uint8_t b) const {
  auto is = [b](int c) { return c != 0 && b == uint8_t(c); };
  return settings_.xflow && !(dataMode_ && dataTransparent_) && (is(settings_.start) || is(settings_.stop));
}

// XFLOW ON, out of transparent mode: XOFF to the terminal while the TNC
// takes no more, XON once it does again.
void SoftwareTnc::tellInputFlow() {
  const bool stop = signedOn_ && settings_.xflow && !(dataMode_ && dataTransparent_) && !takesInput();
  // A full receive queue takes the character once the program reads.
  if (stop == inputStopped_ || rx_.size() >= kQueue) return;
  inputStopped_ = stop;
  if (const int c = stop ? settings_.xoff : settings_.xon; c != 0) {
    rx_.push_back(uint8_t(c));
    delivered_ = true;
  }
}

double SoftwareTnc::guardDeadline() const {
  if (etxHeld_ == 0) return kNever;
  return lastEtxAt_ + (etxHeld_ == 3 ? kGuardAfter : kGuardGap) * settings_.cmdtime;
}

double SoftwareTnc::timerDeadline() const {
  return std::min({guardDeadline(), beaconDeadline(), pactimeDeadline(), hidDeadline(), gatherDeadline(),
                   radio_->deadline(), memory_.deadline()});
}

void SoftwareTnc::onTimer(double t) {
  if (t >= memory_.deadline()) {
    if (const std::string failed = memory_.write(t); !failed.empty()) note(kNoConnection, failed + "\r", t);
    return;
  }
  if (t >= guardDeadline()) {
    if (etxHeld_ == 3) {
      etxHeld_ = 0;
      enterCommandMode(t);
    } else {
      releaseHeldEtx(t);
    }
    return;
  }
  if (t >= beaconDeadline()) return beaconTimer(t);
  if (t >= pactimeDeadline()) return sendConverseLine(t);
  if (t >= hidDeadline()) return sendId(t);
  if (t >= gatherDeadline()) {
    for (TncStream& s : streams_)
      if (t >= s.gather.due()) sendGathered(s, t);
    return;
  }
  radio_->onTime(t);
}

void SoftwareTnc::fromProgram(uint8_t b, double t) {
  const double silence = t - lastUpAt_;
  lastUpAt_ = t;
  if (dataMode_ && dataTransparent_) {
    transparentByte(b, silence, t);
    return;
  }
  // Command and converse mode: flow, the editing characters, a stream's
  // switch, then the text; PASS takes the next character as text whatever
  // it is.
  const bool literal = std::exchange(passNext_, false);
  if (!literal && (editingByte(b, t) || switchStream(b, t))) return;
  if (dataMode_)
    converseByte(b, literal, t);
  else
    commandByte(b, t);
}

// Transparent mode: three COMMAND characters with CMDTIME's guard times
// around them lead back; CMDTIME 0 never. Everything else is data.
void SoftwareTnc::transparentByte(uint8_t b, double silence, double t) {
  const double unit = settings_.cmdtime;
  if (b == uint8_t(settings_.command) && unit > 0 && etxHeld_ < 3 &&
      (etxHeld_ > 0 || silence >= kGuardBefore * unit)) {
    ++etxHeld_;
    lastEtxAt_ = t;
    return;
  }
  releaseHeldEtx(t);
  if (input().linked()) return sendByte(input(), b, t);
  // No link yet: packets of PACTIME or PACLEN, held for a link on its way
  // or sent as UI frames.
  if (converse_.add(b, size_t(settings_.paclen.effective()), t)) sendConverseLine(t);
}

// The line being typed: the command line, or in converse mode the part of
// the packet after its last CR.
std::string& SoftwareTnc::typedText() { return dataMode_ ? converse_.bytes() : line_; }

size_t SoftwareTnc::lineStart() {
  if (!dataMode_) return 0;
  const size_t cr = converse_.bytes().rfind('\r');
  return cr == std::string::npos ? 0 : cr + 1;
}

bool SoftwareTnc::echoing() const { return settings_.echo && (!dataMode_ || settings_.echoConverse); }

void SoftwareTnc::echo(std::string_view bytes, double t) {
  if (echoing()) emit(bytes, t);
}

// The characters that edit the line or steer the TNC rather than being
// typed; true when `b` was one of them. SENDPAC ends a converse line
// whatever else it is.
bool SoftwareTnc::editingByte(uint8_t b, double t) {
  auto is = [b](int c) { return c != 0 && b == uint8_t(c); };
  if (dataMode_ && b == uint8_t(settings_.sendpac)) return false;
  if (isFlowByte(b)) {
    // The same character for both turns the output on and off.
    outputHeld_ = is(settings_.start) && is(settings_.stop) ? !outputHeld_ : is(settings_.stop);
    return true;
  }
  if (is(settings_.pass)) {
    passNext_ = true;
    return true;
  }
  std::string& line = typedText();
  if (is(settings_.command)) {
    if (dataMode_) {
      // What was typed goes as it is, without a CR nobody typed.
      sendConverseLine(t);
      enterCommandMode(t);
    } else {
      line_.clear();
      emit("\r" + promptText(), t);
    }
    return true;
  }
  if (is(settings_.del) || b == kBackspace || b == kDelete) {
    if (line.size() > lineStart()) {
      line.pop_back();
      echo(settings_.bkondel ? "\b \b" : "\\", t);
    }
    return true;
  }
  if (is(settings_.canline) || is(settings_.canpac)) {
    // CANPAC drops the whole packet in converse mode, the line in command mode.
    line.resize(is(settings_.canline) ? lineStart() : 0);
    echo("\\\r", t);
    return true;
  }
  if (is(settings_.redispla)) {
    echo("\r" + line.substr(lineStart()), t);
    return true;
  }
  return false;
}

// Converse mode: the COMMAND character alone is the way back; the line goes
// out when SENDPAC ends it, when it fills a frame, or with CPACTIME ON by
// PACTIME: to the station, or while disconnected as a UI frame to the
// UNPROTO path; while a connect is under way it waits for the link.
void SoftwareTnc::converseByte(uint8_t b, bool literal, double t) {
  if (b == '\n' && settings_.lfignore && !literal) return;
  const bool end = !literal && b == settings_.sendpac;
  if (!settings_.eightbitconv) b &= 0x7f;
  echo(std::string(1, char(b)), t);
  const bool full = (!end || settings_.cr) && converse_.add(b, size_t(settings_.paclen.effective()), t);
  if (end || full) sendConverseLine(t);
}

void SoftwareTnc::sendConverseLine(double t) {
  if (converse_.empty()) return;
  const std::string line = converse_.take();
  TncStream& in = input();
  if (in.connecting) {
    in.heldBytes += line.size();
    in.held.push_back(line);
  } else if (!in.linked()) {
    radio_->sendUnproto(settings_.unproto, line, t);
  } else {
    sendGathered(in, t);
    radio_->sendPacket(in.conn, line, t);
  }
}

// PACTIME sends what was typed without SENDPAC: in converse mode with
// CPACTIME ON, always in transparent mode (where, once linked, the
// stream's own packetiser gathers the bytes).
double SoftwareTnc::pactimeDeadline() const {
  const EveryAfter& p = settings_.pactime;
  if (p.n == 0 || !dataMode_ || (!dataTransparent_ && !settings_.cpactime)) return kNever;
  return converse_.due(p.n * kPactimeUnit, !p.after);
}

// Ctrl-C that did not make the escape were data after all.
void SoftwareTnc::releaseHeldEtx(double t) {
  for (; etxHeld_ > 0; --etxHeld_)
    if (input().linked()) sendByte(input(), uint8_t(settings_.command), t);
}

// A transparent byte for the stream's link: gathered into packets of PACLEN,
// or, for a radio without frames, handed on at once.
void SoftwareTnc::sendByte(TncStream& s, uint8_t b, double t) {
  if (!radio_->packetises()) return radio_->sendPacket(s.conn, std::string(1, char(b)), t);
  const size_t paclen = size_t(settings_.paclen.effective());
  if (s.gather.add(b, paclen, t)) radio_->sendPacket(s.conn, s.gather.take(paclen), t);
}

void SoftwareTnc::sendGathered(TncStream& s, double t) {
  if (!s.gather.empty()) radio_->sendPacket(s.conn, s.gather.take(), t);
}

double SoftwareTnc::gatherDeadline() const {
  double at = kNever;
  for (const TncStream& s : streams_) at = std::min(at, s.gather.due());
  return at;
}

// What the program wrote before a disconnect still goes first.
void SoftwareTnc::disconnect(TncStream& s, double t) {
  sendGathered(s, t);
  radio_->disconnect(s.conn, t);
}

void SoftwareTnc::enterCommandMode(double t) {
  dataMode_ = false;
  line_.clear();
  emit("\r" + promptText(), t);
}

void SoftwareTnc::commandByte(uint8_t b, double t) {
  if (b == '\r') {
    echo("\r", t);
    std::string line;
    line.swap(line_);
    execute(line, t);
  } else if (b >= 32 && line_.size() < 128) {
    line_ += char(b);
    echo(std::string(1, char(b)), t);
  }
}

void SoftwareTnc::execute(const std::string& typed, double t) {
  const std::string line = trimBlanks(typed);
  if (line.empty()) {
    emit(promptText(), t);
    return;
  }
  const size_t blank = line.find(' ');
  const std::string arg = blank == std::string::npos ? "" : trimBlanks(line.substr(blank));
  const TncCommand* c = findTncCommand(line.substr(0, blank), radio_->commands());
  std::optional<std::string> answer;  // none: the radio answers later
  if (!c)
    answer = "EH?";
  else if (std::string no = policy_.refusal(*c, !arg.empty()); !no.empty())
    answer = no;
  else if (c->kind == ArgKind::action)
    answer = runAction(*c, arg, t);
  else
    answer = setParameter(*c, arg, t);
  // A command that connected goes on in data mode, without a prompt.
  if (!answer || dataMode_) return;
  if (!answer->empty()) *answer += '\r';
  emit(*answer + promptText(), t);
}

// A query shows the value; a value sets it and says what it was.
std::string SoftwareTnc::setParameter(const TncCommand& c, const std::string& arg, double t) {
  if (arg.empty()) return queryLine(c, settings_, health_);
  if (c.kind == ArgKind::counter) return "?bad parameter";
  const bool isMycall = std::get_if<std::string TncSettings::*>(&c.field) &&
                        std::get<std::string TncSettings::*>(c.field) == &TncSettings::mycall;
  if (isMycall && anyInUse()) return "?not while connected";
  const std::string was = valueText(c, settings_);
  const TncSettings before = settings_;
  if (std::string why = setValue(c, arg, settings_); !why.empty()) return why;
  if (isMycall && !radio_->mycallChanged(t)) {
    const std::string refused = settings_.mycall;
    settings_ = before;
    return "?callsign " + refused + " refused";
  }
  if (settings_.myalias != before.myalias) radio_->myaliasChanged(t);
  if (settings_.beacon != before.beacon) beacons_.beaconChanged(t);
  remember(t);
  if (policy_.changed) policy_.changed(commandName(c) + " " + valueText(c, settings_) + " (was " + was + ")");
  return commandName(c) + " was " + was;
}

std::optional<std::string> SoftwareTnc::runAction(const TncCommand& c, const std::string& arg, double t) {
  const std::string what = upperAscii(arg);
  TncStream& in = input();
  const bool linked = in.linked();
  switch (c.action) {
    case TncAction::none:
      return "EH?";
    case TncAction::inert:
      return commandName(c) + " has no effect here";
    case TncAction::connect:
      return connectCommand(what, t);
    case TncAction::disconnect:
      if (!in.inUse()) return "?not while disconnected";
      in.disconnecting = linked;
      disconnect(in, t);
      return std::nullopt;
    case TncAction::converse:
    case TncAction::trans:
      // Transparent mode has no stream switch: one stream alone may be up.
      if (c.action == TncAction::trans && streamsInUse() > 1) return "?not while several streams are in use";
      dataMode_ = true;
      dataTransparent_ = c.action == TncAction::trans;
      return std::nullopt;
    case TncAction::daytime:
      if (what.empty()) return tncClock_.isSet() ? "DAYTIME " + tncTime(t) : "?clock not set";
      return tncClock_.set(what, t) ? "" : "?bad parameter";
    case TncAction::display: {
      const std::string text = displayText(settings_, what.empty() ? 0 : what[0], health_);
      if (text.empty() || what.size() > 1) return "?bad parameter";
      return text.substr(0, text.size() - 1);
    }
    case TncAction::reset: {
      const long speed = settings_.speed;
      const TncSettings before = settings_;
      settings_ = defaults_;
      settings_.speed = speed;
      // The battery-backed memory cleared: what a power-on loses goes too.
      heard_.clear();
      health_ = {};
      tncClock_.clear();
      applyStartCommands();
      if (settings_.mycall != before.mycall && !anyInUse()) radio_->mycallChanged(t);
      if (anyInUse()) settings_.mycall = before.mycall;  // not while linked, as MYCALL
      if (settings_.myalias != before.myalias) radio_->myaliasChanged(t);
      beacons_.reset(t);
      remember(t);
      if (policy_.changed) policy_.changed("RESET: every parameter to its default");
      return banner_;
    }
    case TncAction::restart:
      converse_.clear();
      for (TncStream& s : streams_)
        if (s.inUse()) disconnect(s, t);
      return banner_;
    case TncAction::mheard:
      return heardList();
    case TncAction::mhclear:
      heard_.clear();
      return "";
    case TncAction::status:
      return in.linkState() +
             (linked ? "\r" + std::to_string(radio_->framesOutstanding(in.conn)) + " frames outstanding"
                     : "");
    case TncAction::cstatus:
      return streamStatus();
    case TncAction::id:
      sendId(t);
      return "";
    case TncAction::help: {
      if (what.empty()) {
        const std::string list = radio_->help() + commandList(radio_->commands());
        return list.substr(0, list.size() - 1);
      }
      const TncCommand* asked = findTncCommand(what, radio_->commands());
      return asked ? helpLine(*asked, radio_->side()) : "EH?";
    }
    case TncAction::radio:
      return radio_->command(commandName(c), arg, t);
  }
  return "EH?";
}

std::string SoftwareTnc::heardList() const {
  std::string out;
  for (const HeardList::Entry& e : heard_.entries()) {
    std::string call = e.call + (e.viaDigipeater ? "*" : "");
    if (tncClock_.isSet()) {
      call.resize(std::max<size_t>(11, call.size() + 1), ' ');
      call += tncTime(e.at);
    }
    out += (out.empty() ? "" : "\r") + call;
  }
  return out;
}

// "C" shows the link state; "C CALL [VIA|V DIGI,DIGI]" starts a connect.
std::optional<std::string> SoftwareTnc::connectCommand(const std::string& what, double t) {
  TncStream& in = input();
  if (what.empty()) return in.linkState();
  if (in.linked()) return "?already connected to " + in.peer;
  if (in.connecting) return in.linkState();
  if (!radioUp_) return "Not while the radio is away\r" + radioDownWhy_;
  // The same form as UNPROTO's.
  TncSettings scratch;
  if (std::string why = setValue(*findTncCommand("UNPROTO"), what, scratch); !why.empty()) return why;
  const Path to = scratch.unproto;
  for (const TncStream& other : streams_)
    if (other.holds(to.call)) return "?already connected to that station";
  in.connecting = true;
  in.connectingTo = to;
  in.conn = radio_->connect(to, t);
  if (in.conn == kNoConnection) linkEnded(in_, true, t);
  return std::nullopt;
}

void SoftwareTnc::prompt(double t) { emit(promptText(), t); }

// The prompt, after the count of the monitor lines dropped since the last.
std::string SoftwareTnc::promptText() {
  if (monitorDropped_ == 0) return "cmd:";
  return monitorDropLine(std::exchange(monitorDropped_, 0)) + "\rcmd:";
}

double SoftwareTnc::hidDeadline() const {
  if (!settings_.hid || !radioUp_) return kNever;
  return beacons_.idDue();
}

void SoftwareTnc::sendId(double t) {
  beacons_.idSent(t);
  Path to{"ID", settings_.unproto.via};
  radio_->sendUnproto(to, settings_.mycall + (settings_.myalias.empty() ? "" : "/" + settings_.myalias), t);
}

// --- beacons

double SoftwareTnc::beaconDeadline() const {
  if (settings_.btext.empty() || !radioUp_) return kNever;
  return beacons_.beaconDue(settings_.beacon);
}

void SoftwareTnc::beaconTimer(double t) {
  beacons_.beaconSent(settings_.beacon, t);
  // To BEACON through UNPROTO's digipeaters, as TAPR's firmware has it.
  radio_->sendUnproto(Path{"BEACON", settings_.unproto.via}, settings_.btext, t);
}

std::string SoftwareTnc::banner() const {
  return "TNC-2 software, MYCALL " + settings_.mycall + ". ? for help";
}

// --- what the radio reports

void SoftwareTnc::radioUp(std::string_view banner, double t) {
  radioUp_ = true;
  banner_ = banner;
  signedOn_ = true;
  line_.clear();
  startLine(t);
  if (!memoryNote_.empty()) emit(std::exchange(memoryNote_, {}) + "\r", t);
  emit(std::string(banner) + "\r", t);
  prompt(t);
  // A beacon due while the radio was away (or since switching on) goes now.
  beacons_.radioUp(t);
}

void SoftwareTnc::radioDown(std::string_view why, double t) {
  // A connection ends as a lost carrier does: DCD drops at once, and the
  // message follows a moment later, so that a transfer reading the link
  // sees the carrier gone before any byte that is not the station's.
  const double noteAt = input().linked() ? t + kLostNoteDelay : t;
  radioUp_ = false;
  radioDownWhy_ = why;
  streams_ = {};
  dataMode_ = false;
  etxHeld_ = 0;
  startLine(noteAt);
  // Switched on with the radio away: the TNC's own banner comes first.
  if (!signedOn_) {
    banner_ = banner();
    emit(banner_ + "\r", noteAt);
  }
  signedOn_ = true;
  emit(std::string(why) + "\r", noteAt);
  prompt(noteAt);
}

// --- streams

size_t SoftwareTnc::streamOf(Connection c) const {
  for (size_t s = 0; s < kStreams; ++s)
    if (c != kNoConnection && streams_[s].conn == c) return s;
  return kStreams;
}

// USERS n: a call takes the first free of the first n streams (0: of all).
size_t SoftwareTnc::freeForCall() const {
  const size_t n = settings_.users == 0 ? kStreams : std::min(kStreams, size_t(settings_.users));
  for (size_t s = 0; s < n; ++s)
    if (!streams_[s].inUse()) return s;
  return kStreams;
}

std::string SoftwareTnc::peers() const {
  std::string out;
  for (const TncStream& s : streams_)
    if (s.linked()) out += (out.empty() ? "" : ", ") + s.peer;
  return out;
}

size_t SoftwareTnc::streamsInUse() const {
  size_t n = 0;
  for (const TncStream& s : streams_) n += s.inUse() ? 1 : 0;
  return n;
}

// Output of another stream than the last is preceded by its STREAMSW and
// letter, with STREAMCA ON also by the call: "|B:IK0ABC:".
void SoftwareTnc::markStream(size_t s, double t) {
  if (s >= kStreams || s == out_) return;
  out_ = s;
  std::string mark = {char(settings_.streamsw), streamLetter(s)};
  if (settings_.streamca && streams_[s].linked()) mark += ":" + streams_[s].peer + ":";
  emit(mark, t);
}

// STREAMSW and a stream's letter select the input stream; anything else
// after STREAMSW is taken as typed.
bool SoftwareTnc::switchStream(uint8_t b, double t) {
  if (!severalStreams()) return false;
  const uint8_t sw = uint8_t(settings_.streamsw);
  if (!std::exchange(switchPending_, false)) {
    switchPending_ = b == sw;
    return switchPending_;
  }
  const uint8_t letter = settings_.lcstream && b >= 'a' && b <= 'z' ? uint8_t(b - 'a' + 'A') : b;
  if (letter >= 'A' && letter < 'A' + kStreams) {
    // What was typed for the stream before goes to it first; in command
    // mode the switch is echoed as typed.
    if (dataMode_)
      sendConverseLine(t);
    else
      emit(std::string{char(sw), char(b)}, t);
    in_ = size_t(letter - 'A');
    return true;
  }
  // Not a stream: the STREAMSW typed before was an ordinary character, and
  // a second one typed with it the same character.
  if (dataMode_)
    converseByte(sw, false, t);
  else
    commandByte(sw, t);
  return b == sw;
}

// CSTATUS: a line a stream, its letter, I for the input stream and O for
// the last output's, and its link state.
std::string SoftwareTnc::streamStatus() const {
  std::string out;
  for (size_t s = 0; s < kStreams; ++s) {
    out += (s == 0 ? "" : "\r") + std::string(1, streamLetter(s)) + " stream - ";
    out += s == in_ ? 'I' : ' ';
    out += s == out_ ? 'O' : ' ';
    out += "  " + streams_[s].linkState();
  }
  return out;
}

void SoftwareTnc::callRefused(const Path& who, double t) {
  // With one stream a busy TNC refuses in silence, as NODUS has always had it.
  if (settings_.conok && !severalStreams()) return;
  startLine(t);
  emit("*** connect request: " + pathText(who) + "\r", t);
}

void SoftwareTnc::linkUp(Connection c, const Path& who, double t) {
  size_t s = streamOf(c);
  const bool incoming = s == kStreams || !streams_[s].connecting;
  if (s == kStreams) s = freeForCall();
  // A station the TNC has no stream for is sent away.
  if (s == kStreams) {
    radio_->disconnect(c, t);
    return;
  }
  TncStream& st = streams_[s];
  Path path = who;
  if (!incoming && path.via.empty() && path.call == st.connectingTo.call) path = st.connectingTo;
  st.conn = c;
  st.connecting = st.disconnecting = false;
  st.peer = path.call;
  st.path = path;
  startLine(t);
  markStream(s, t);
  const std::string when = stamp(settings_.constamp, t);
  emit("*** CONNECTED to " + pathText(path) + (when.empty() ? "" : " [" + when + "]") + "\r", t);
  // The mode follows a connection of the input stream alone; one already
  // taken (converse or transparent) stays.
  if (s == in_) {
    line_.clear();
    // A line not yet ended goes on being typed for our own connect.
    if (incoming) converse_.clear();
    etxHeld_ = 0;
    if (!settings_.nomode && !dataMode_) {
      dataMode_ = true;
      dataTransparent_ = settings_.conmode == "TRANS" && streamsInUse() == 1;
    }
  }
  // The packets typed while the connect was under way go first.
  for (const std::string& packet : st.held) radio_->sendPacket(c, packet, t);
  st.held.clear();
  st.heldBytes = 0;
  if (incoming && policy_.monitorOnly) {
    // The program may not answer: the station is let go, as with CONOK OFF.
    if (s == in_) dataMode_ = false;
    st.disconnecting = true;
    radio_->disconnect(c, t);
  }
  if (s == in_ && !dataMode_) prompt(t);
  if (incoming && settings_.cmsg && !settings_.ctext.empty() && !policy_.monitorOnly) {
    radio_->sendPacket(c, settings_.ctext + "\r", t);
    if (settings_.cmsgdisc) {
      st.disconnecting = true;
      radio_->disconnect(c, t);
    }
  }
}

void SoftwareTnc::linkDown(Connection c, bool retryOut, double t) {
  if (size_t s = streamOf(c); s < kStreams) linkEnded(s, retryOut, t);
}

void SoftwareTnc::linkEnded(size_t s, bool retryOut, double t) {
  streams_[s] = {};
  startLine(t);
  markStream(s, t);
  emit(retryOut ? "*** retry count exceeded\r*** DISCONNECTED\r" : "*** DISCONNECTED\r", t);
  if (s != in_) return;
  converse_.clear();
  // NEWMODE OFF and NOMODE ON keep converse or transparent mode, now sending
  // UI frames.
  const bool stay = dataMode_ && (settings_.nomode || !settings_.newmode);
  dataMode_ = stay;
  etxHeld_ = 0;
  line_.clear();
  if (!stay) prompt(t);
}

void SoftwareTnc::received(Connection c, std::string_view data, double t) {
  const size_t s = streamOf(c);
  if (s == kStreams) return;
  markStream(s, t);
  const char sw = char(settings_.streamsw);
  if (!settings_.streamdb || !severalStreams() || data.find(sw) == std::string_view::npos) {
    showReceived(data, t);
    return;
  }
  // STREAMDB: a STREAMSW in the data goes twice, so that it is no switch.
  std::string doubled;
  for (char ch : data) {
    doubled += ch;
    if (ch == sw) doubled += ch;
  }
  showReceived(doubled, t);
}

void SoftwareTnc::note(Connection c, std::string_view line, double t) {
  startLine(t);
  markStream(streamOf(c), t);
  emit(line, t);
}

void SoftwareTnc::heard(const Ax25Frame& f, bool ours, double t) {
  // A frame of ours from another station is one we digipeated.
  if (ours && callText(f.source) != settings_.mycall) beacons_.digipeated(t);
  // Our own frames (the beacon too) are no traffic that starts BEACON AFTER anew.
  if (!ours) {
    beacons_.heard(t);
    heard_.heard(f, t);
  }
  health_.count(f, ours, settings_.mycall, settings_.myalias);
  // MCON OFF: nothing while connected; in transparent mode never, as the
  // program reads nothing there but the station's bytes.
  const bool linked =
      std::any_of(streams_.begin(), streams_.end(), [](const TncStream& s) { return s.linked(); });
  if (!settings_.monitor || (linked && !settings_.mcon) || (dataMode_ && dataTransparent_)) return;
  const std::string line = tnc2MonitorLine(f, settings_, stamp(settings_.mstamp, t));
  if (line.empty()) return;
  // Monitor lines are the first to go when the program does not keep up.
  if (down_.size() >= kMonitorRoom) {
    ++monitorDropped_;
    return;
  }
  startLine(t);
  emit(line + "\r", t);
}

// --- the TNC clock

// The date and time for a stamp, when wanted and the clock is set.
std::string SoftwareTnc::stamp(bool wanted, double t) const {
  return wanted && tncClock_.isSet() ? tncTime(t) : "";
}

std::string SoftwareTnc::tncTime(double t) const { return tncClock_.text(t, settings_.dayusa); }

}  // namespace nodus
