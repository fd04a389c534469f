// The data link's state machine: one handler per state, each a switch on the
// event, in the order of the AX.25 description (disconnected, awaiting
// connection, awaiting release, information transfer, timer recovery), with
// the sequence-number and timer work they share below them.
#include "tnc/ax25/ax25_link.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

namespace nodus {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
// What a frame adds to its I field on the air: addresses, control, PID, FCS
// and flag.
constexpr size_t kFrameOverhead = 20;
// The most frames a 2.2 station may send unacknowledged where SREJ is in use.
constexpr int kMostExtendedWindow = 63;
// SREJs sent at once: a longer gap is asked for a piece at a time, as more
// frames or the station's poll show it.
constexpr int kSrejsAtOnce = 8;
// An owner that writes whole frames with nothing out is waited for this
// long after its last write before the burst goes: longer than a stream
// holds a piece shorter than a frame (Packetiser::kGather), so that the
// tail of what was written goes in the same burst.
constexpr double kBurstGap = 0.1;

// An FRMR's information field as a TNC-2 shows it: two hex digits a byte.
std::string hexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) out += {kDigits[b >> 4], kDigits[b & 15]};
  return out;
}
}  // namespace

Ax25Link::Ax25Link(Ax25Address mycall, Ax25LinkParams params)
    : mycall_(std::move(mycall)),
      params_(params),
      t1At_(kNever),
      t2At_(kNever),
      t3At_(kNever),
      ackAgainAt_(kNever),
      burstAt_(kNever) {
  rtt_.assumeRate(params_.airRate);
}

// The owner's requests.

void Ax25Link::connect(const Ax25Address& remote, const std::vector<Ax25Address>& via, double now) {
  if (state_ != Ax25LinkState::disconnected) return;
  now_ = now;
  remote_ = remote;
  remote_.flag = false;
  path_ = via;
  if (path_.size() > kAx25MaxDigis) path_.resize(kAx25MaxDigis);
  for (Ax25Address& d : path_) d.flag = false;
  handle(Event::connectRequest, nullptr, now);
}

void Ax25Link::disconnect(double now) {
  now_ = now;
  handle(Event::disconnectRequest, nullptr, now);
}

void Ax25Link::hangUp(double now) {
  now_ = now;
  if (state_ != Ax25LinkState::connected && state_ != Ax25LinkState::recovering) {
    handle(Event::disconnectRequest, nullptr, now);
    return;
  }
  stopTimers();
  clearLink();
  startDisconnect(now);
}

size_t Ax25Link::dropQueued() {
  const size_t dropped = queue_.size();
  queue_.clear();
  return dropped;
}

void Ax25Link::send(std::string_view bytes, double now) {
  if (state_ == Ax25LinkState::disconnected || state_ == Ax25LinkState::disconnecting) return;
  now_ = now;
  queue_.insert(queue_.end(), bytes.begin(), bytes.end());
  // While frames are out, what the owner writes waits for the station's
  // acknowledgement and then goes in one burst: sent as written, each piece
  // would key the radio up on its own and hand the station the channel in
  // between.
  if (va_ != sentTop_) return;
  // With nothing out, a piece of one whole frame comes from an owner that
  // gathers its bytes a frame at a time and writes more: it waits for a
  // window's worth or for the owner to pause, so that the first burst goes
  // whole rather than its first frame alone. Any other piece is all the
  // owner has, and goes at once.
  if (bytes.size() != params_.paclen || queue_.size() >= size_t(window()) * infoLimit()) {
    pump(now);
    return;
  }
  burstAt_ = now + kBurstGap;
}

void Ax25Link::setBusy(bool busy) {
  if (busy == ownBusy_) return;
  ownBusy_ = busy;
  // The station learns at once, so that it stops or goes on.
  if (state_ == Ax25LinkState::connected || state_ == Ax25LinkState::recovering) sendAck(false);
}

size_t Ax25Link::bytesOutstanding() const {
  size_t n = queue_.size();
  for (int s = va_; s != sentTop_; s = seq(s + 1)) n += slots_[s].sent.size();
  return n;
}

bool Ax25Link::extendedFor(const Ax25Frame& f) const {
  return extended() && state_ != Ax25LinkState::disconnected && sameStation(f.dest, mycall_) &&
         sameStation(f.source, remote_);
}

int Ax25Link::receiveWindow() const { return extended() ? kMostExtendedWindow : 7; }

int Ax25Link::window() const {
  if (modulo_ == 8) return std::clamp(params_.window, 1, 7);
  return std::clamp(std::min(params_.extendedWindow, peerWindow_), 1, kMostExtendedWindow);
}

// Frames and timers become events.

void Ax25Link::receive(const Ax25Frame& f, double now) {
  if (!sameStation(f.dest, mycall_)) return;
  // Heard before a digipeater repeated it: the repeated copy follows.
  for (const Ax25Address& d : f.digis)
    if (!d.flag) return;
  now_ = now;
  traceFrame(Ax25TraceEvent::Kind::received, f);
  const bool ours =
      state_ != Ax25LinkState::disconnected && sameStation(f.source, remote_) && sameStation(f.dest, mycall_);
  if (state_ != Ax25LinkState::disconnected && !ours) {
    answerStranger(f);
    return;
  }
  if (ours) ackAgainAt_ = kNever;  // the station heard us
  // UI and TEST carry nothing for the link.
  static constexpr std::pair<Ax25Type, Event> kEvents[] = {
      {Ax25Type::SABM, Event::sabm}, {Ax25Type::SABME, Event::sabme}, {Ax25Type::DISC, Event::disc},
      {Ax25Type::UA, Event::ua},     {Ax25Type::DM, Event::dm},       {Ax25Type::FRMR, Event::frmr},
      {Ax25Type::I, Event::iFrame},  {Ax25Type::RR, Event::rr},       {Ax25Type::RNR, Event::rnr},
      {Ax25Type::REJ, Event::rej},   {Ax25Type::SREJ, Event::srej},   {Ax25Type::XID, Event::xid}};
  for (const auto& [type, event] : kEvents)
    if (type == f.type) handle(event, &f, now);
}

void Ax25Link::tick(double now) {
  now_ = now;
  if (now >= t2At_) {
    trace({.kind = Ax25TraceEvent::Kind::timerExpired, .time = now, .timer = 2});
    sendAck(false);
  }
  if (now >= burstAt_) pump(now);
  if (now >= ackAgainAt_) {
    sendAck(false);
    ackAgainAt_ = kNever;
  }
  if (now >= t1At_) {
    t1At_ = kNever;
    trace({.kind = Ax25TraceEvent::Kind::timerExpired, .time = now, .timer = 1});
    handle(Event::t1, nullptr, now);
  }
  if (now >= t3At_) {
    t3At_ = kNever;
    trace({.kind = Ax25TraceEvent::Kind::timerExpired, .time = now, .timer = 3});
    handle(Event::t3, nullptr, now);
  }
}

double Ax25Link::nextDeadline() const { return std::min({t1At_, t2At_, t3At_, ackAgainAt_, burstAt_}); }

std::vector<Ax25Frame> Ax25Link::takeFrames() { return std::exchange(out_, {}); }

std::vector<Ax25Indication> Ax25Link::takeIndications() { return std::exchange(indications_, {}); }

void Ax25Link::handle(Event e, const Ax25Frame* f, double now) {
  switch (state_) {
    case Ax25LinkState::disconnected:
      onDisconnected(e, f, now);
      break;
    case Ax25LinkState::connecting:
      onConnecting(e, f, now);
      break;
    case Ax25LinkState::disconnecting:
      onDisconnecting(e, f, now);
      break;
    case Ax25LinkState::connected:
      onConnected(e, f, now);
      break;
    case Ax25LinkState::recovering:
      onRecovering(e, f, now);
      break;
  }
}

// The states.

void Ax25Link::onDisconnected(Event e, const Ax25Frame* f, double now) {
  switch (e) {
    case Event::connectRequest:
      modulo_ = 8;
      clearLink();
      rc_ = 0;
      rtt_.reset(initialT1());
      sabmAt_ = now;
      callExtended_ = params_.extendedWindow > 0;
      sendConnectRequest();
      restartT1(now);
      enter(Ax25LinkState::connecting);
      break;
    case Event::sabm:
      accept(*f, 8, now);
      break;
    case Event::sabme:
      if (params_.extendedWindow > 0)
        accept(*f, 128, now);
      else
        answerStranger(*f);
      break;
    case Event::disc:
    case Event::iFrame:
    case Event::rr:
    case Event::rnr:
    case Event::rej:
    case Event::srej:
      answerStranger(*f);
      break;
    default:
      break;
  }
}

void Ax25Link::onConnecting(Event e, const Ax25Frame* f, double now) {
  switch (e) {
    case Event::sabm:  // both called at once
    case Event::sabme:
      if (e == Event::sabme && params_.extendedWindow == 0) {
        answerStranger(*f);
        break;
      }
      callExtended_ = e == Event::sabme;
      sendU(Ax25Type::UA, false, f->pf);
      [[fallthrough]];
    case Event::ua:
      if (rc_ == 0) rtt_.sample(now - sabmAt_, 0);
      modulo_ = callExtended_ ? 128 : 8;
      stopTimers();
      startT3(now);
      enter(Ax25LinkState::connected);
      indicate(Ax25Indication::Kind::connected, callText(remote_));
      // Our XID waits for the first frame we send: alone it would take a
      // turn of the channel, just as the station begins to send.
      xidDue_ = extended() && e == Event::ua;
      pump(now);
      break;
    case Event::frmr:
      // A 2.0 station refuses SABME: it is called again with SABM.
      if (callExtended_) callAgainWithSabm(now);
      break;
    case Event::dm:
      // Some 2.0 stations answer SABME with DM: they are called again with
      // SABM, and a DM to that is a refusal.
      if (callExtended_ && f->pf) {
        callAgainWithSabm(now);
        break;
      }
      endLink(Ax25Indication::Kind::refused, callText(remote_));
      break;
    case Event::disc:
      sendU(Ax25Type::DM, false, f->pf);
      break;
    case Event::disconnectRequest:
      startDisconnect(now);
      break;
    case Event::t1:
      if (rc_ >= params_.retries) {
        endLink(Ax25Indication::Kind::retryExceeded);
        break;
      }
      ++rc_;
      // A station that ignores SABME altogether gets SABM after a third of
      // the tries.
      if (rc_ >= std::max(1, params_.retries / 3)) callExtended_ = false;
      sendConnectRequest();
      restartT1(now);
      break;
    default:
      break;
  }
}

void Ax25Link::onDisconnecting(Event e, const Ax25Frame* f, double now) {
  switch (e) {
    case Event::disc:  // both ended it at once
      sendU(Ax25Type::UA, false, f->pf);
      [[fallthrough]];
    case Event::ua:
    case Event::dm:
      endLink(Ax25Indication::Kind::disconnected);
      break;
    case Event::sabm:
    case Event::sabme:
    case Event::iFrame:
    case Event::rr:
    case Event::rnr:
    case Event::rej:
    case Event::srej:
      answerStranger(*f);
      break;
    case Event::disconnectRequest:
      abandon();
      break;
    case Event::t1:
      if (rc_ >= params_.retries) {
        endLink(Ax25Indication::Kind::disconnected);
        break;
      }
      ++rc_;
      sendU(Ax25Type::DISC, true, true);
      restartT1(now);
      break;
    default:
      break;
  }
}

void Ax25Link::onConnected(Event e, const Ax25Frame* f, double now) {
  switch (e) {
    case Event::disconnectRequest:
      // What was sent before the disconnect is delivered first; asked again
      // meanwhile, the link ends at once.
      if (discPending_) {
        abandon();
        break;
      }
      if (bytesOutstanding() > 0) {
        discPending_ = true;
        break;
      }
      stopTimers();
      startDisconnect(now);
      break;
    case Event::sabm:
      resetBy(*f, 8, now);
      break;
    case Event::sabme:
      if (params_.extendedWindow > 0)
        resetBy(*f, 128, now);
      else
        handle(Event::disconnectRequest, nullptr, now);
      break;
    case Event::disc:
      sendU(Ax25Type::UA, false, f->pf);
      [[fallthrough]];
    case Event::dm:
      endLink(Ax25Indication::Kind::disconnected);
      break;
    case Event::frmr:
      // A station that does not negotiate refuses our XID: its defaults
      // stand. Otherwise the procedure would establish the data link anew
      // (SABM and all, what was sent and not acknowledged lost in between);
      // the link is ended cleanly instead, so the owner hears of it.
      if (xidPending_) {
        xidPending_ = false;
        break;
      }
      indicate(Ax25Indication::Kind::frmr, "FRMR received: " + hexBytes(f->info));
      handle(Event::disconnectRequest, nullptr, now);
      break;
    case Event::xid:
      answerXid(*f);
      break;
    // An N(R) never sent fails the check of each frame below and the frame
    // is ignored, where the procedure's N(R) error recovery would establish
    // the link anew: such a frame is most often a late copy from before a
    // reset, and a new link would lose what is out.
    case Event::rr:
    case Event::rnr: {
      peerBusy_ = e == Event::rnr;
      answerEnquiry(*f);
      const int before = va_;
      if (!acknowledge(f->nr, now)) break;
      if (unheardAtPoll(*f, now)) {
        resendUnheard(now);
        break;
      }
      acknowledged(before, false, now);
      pump(now);
      break;
    }
    case Event::rej: {
      peerBusy_ = false;
      answerEnquiry(*f);
      const int before = va_;
      if (!acknowledge(f->nr, now)) break;
      vs_ = va_;  // go back: everything from N(R) on goes again
      acknowledged(before, true, now);
      pump(now);
      break;
    }
    case Event::srej: {
      peerBusy_ = false;
      answerEnquiry(*f);
      const int before = va_;
      if (!resendOne(*f, now)) break;
      acknowledged(before, true, now);
      pump(now);
      break;
    }
    case Event::iFrame: {
      const int before = va_;
      if (!acknowledge(f->nr, now)) break;
      acknowledged(before, false, now);
      receiveIFrame(*f, now);
      pump(now);
      break;
    }
    case Event::t1:
      rc_ = 1;
      rtt_.backOff();
      enquire(now);
      enter(Ax25LinkState::recovering);
      break;
    case Event::t3:
      rc_ = 0;
      enquire(now);
      enter(Ax25LinkState::recovering);
      break;
    default:
      break;
  }
}

void Ax25Link::onRecovering(Event e, const Ax25Frame* f, double now) {
  switch (e) {
    case Event::srej:
      // The one frame goes again, nothing after it; an SREJ with F answers
      // our poll.
      peerBusy_ = false;
      answerEnquiry(*f);
      if (resendOne(*f, now) && !f->command && f->pf) endRecovery(false, now);
      break;
    case Event::rr:
    case Event::rnr:
    case Event::rej:
      peerBusy_ = e == Event::rnr;
      answerEnquiry(*f);
      if (!acknowledge(f->nr, now)) break;
      if (e == Event::rej) vs_ = va_;
      // The answer to our poll says where the station stands; so does an
      // acknowledgement of everything sent, and the station's own poll long
      // after our frames went out.
      if ((!f->command && f->pf) || va_ == sentTop_)
        endRecovery(true, now);
      else if (unheardAtPoll(*f, now))
        resendUnheard(now);
      break;
    case Event::iFrame:
      if (!acknowledge(f->nr, now)) break;
      receiveIFrame(*f, now);
      if (state_ == Ax25LinkState::recovering && va_ == sentTop_) endRecovery(true, now);
      break;
    case Event::t1:
      if (rc_ >= params_.retries) {
        sendU(Ax25Type::DM, false, false);
        endLink(Ax25Indication::Kind::retryExceeded);
        break;
      }
      ++rc_;
      rtt_.backOff();
      enquire(now);
      break;
    default:
      onConnected(e, f, now);  // requests and U frames as when connected
      break;
  }
}

// What the states share.

// A station's SABM or SABME taken while disconnected: the link runs with its
// path reversed, modulo 8 or 128 as it asked.
void Ax25Link::accept(const Ax25Frame& f, int modulo, double now) {
  remote_ = f.source;
  remote_.flag = false;
  path_ = reversedPath(f.digis);
  modulo_ = modulo;
  clearLink();
  rtt_.reset(initialT1());
  sendU(Ax25Type::UA, false, f.pf);
  startT3(now);
  enter(Ax25LinkState::connected);
  indicate(Ax25Indication::Kind::connected, callText(remote_));
}

// The station reset the link: what it has not acknowledged goes again.
void Ax25Link::resetBy(const Ax25Frame& f, int modulo, double now) {
  std::string unacked;
  for (int s = va_; s != sentTop_; s = seq(s + 1)) unacked += slots_[s].sent;
  queue_.insert(queue_.begin(), unacked.begin(), unacked.end());
  modulo_ = modulo;
  clearLink();
  sendU(Ax25Type::UA, false, f.pf);
  stopTimers();
  startT3(now);
  enter(Ax25LinkState::connected);
  pump(now);
}

void Ax25Link::receiveIFrame(const Ax25Frame& f, double now) {
  if (ownBusy_) {
    traceFrame(Ax25TraceEvent::Kind::discarded, f);
    if (f.pf) sendAck(true);
    return;
  }
  if (f.ns != vr_) {
    if (selective())
      keepAfterGap(f);
    else
      rejectGap(f);
    return;
  }
  const unsigned answered = slots_[f.ns].asked;
  // In sequence: it, and the frames kept after it, go to the owner in order.
  int delivered = 0;
  for (const std::string* info = &f.info;; info = &slots_[vr_].kept) {
    if (!info->empty()) indicate(Ax25Indication::Kind::data, *info);
    slots_[vr_].asked = 0;
    if (delivered > 0) {
      slots_[vr_].isKept = false;
      slots_[vr_].kept.clear();
      --keptCount_;
    }
    vr_ = seq(vr_ + 1);
    ++delivered;
    if (!slots_[vr_].isKept) break;
  }
  rejectSent_ = false;
  if (keptCount_ > 0) {
    // Another gap remains: the acknowledgement waits for it to be filled.
    if (f.pf)
      askAgain();
    else if (answered)
      askLostAgain(answered);
    return;
  }
  if (delivered > 1) {
    // A gap filled: the station waits for nothing else.
    sendAck(f.pf);
  } else if (f.pf || (unacked_ += delivered) >= receiveWindow()) {
    // The station polls at the end of its window, or has sent all we take:
    // it waits. The answer goes once more if the station stays silent: a
    // full window's acknowledgement lost costs it a whole T1, long after a
    // long burst.
    sendAck(f.pf);
    ackAgainAt_ = now + initialT1();
  } else {
    // The next frame of a burst comes a frame's time on the air later: at
    // 1200 bit/s longer than RESPTIME, and an acknowledgement per frame
    // would only queue behind the burst.
    const double frameAir = double(f.info.size() + kFrameOverhead) * rtt_.airPerByte();
    t2At_ = now + std::max(params_.respTime, 1.5 * frameAir);
    traceTimer(2, t2At_);
  }
}

// Go-back-N, for a station that does not take SREJ: one REJ per gap, the
// frames after it thrown away; a poll is still answered.
void Ax25Link::rejectGap(const Ax25Frame& f) {
  traceFrame(Ax25TraceEvent::Kind::discarded, f);
  if (!rejectSent_) {
    sendS(Ax25Type::REJ, vr_, f.pf);
    rejectSent_ = true;
  } else if (f.pf) {
    sendAck(true);
  }
}

// Selective repair: a frame after a gap is kept, and each frame missing
// before it is asked for with an SREJ of its own, once. The SREJ for V(R)
// has F set: its N(R) then acknowledges what came before, as a 2.2 station
// does. Beyond the window we take, or a second copy: thrown away.
void Ax25Link::keepAfterGap(const Ax25Frame& f) {
  const bool keep = seq(f.ns - vr_) < kMostExtendedWindow && !slots_[f.ns].isKept;
  const unsigned answered = slots_[f.ns].asked;
  if (keep) {
    slots_[f.ns].kept = f.info;
    slots_[f.ns].isKept = true;
    slots_[f.ns].asked = 0;
    ++keptCount_;
  } else {
    traceFrame(Ax25TraceEvent::Kind::discarded, f);
  }
  if (f.pf) {
    answerPoll();
    return;
  }
  if (!keep) return;
  for (int x = vr_, n = 0; x != f.ns && n < kSrejsAtOnce; x = seq(x + 1)) {
    if (slots_[x].isKept || slots_[x].asked) continue;
    sendS(Ax25Type::SREJ, x, x == vr_);
    slots_[x].asked = ++asks_;
    ++n;
  }
  if (answered) askLostAgain(answered);
}

// The station sends what our SREJs ask for in the order asked: a frame that
// answers one of them while a frame asked before it is still missing means
// that frame was lost again. It is asked once more at once, not at the
// station's poll a T1 after its burst.
void Ax25Link::askLostAgain(unsigned answered) {
  for (int x = vr_, n = 0, k = 0; k < kMostExtendedWindow && n < kSrejsAtOnce; x = seq(x + 1), ++k) {
    const Slot& s = slots_[x];
    if (s.isKept || s.asked == 0 || s.asked >= answered) continue;
    sendS(Ax25Type::SREJ, x, x == vr_);
    slots_[x].asked = ++asks_;
    ++n;
  }
}

// A poll while frames are kept is answered with SREJ F for V(R), the
// oldest gap, and SREJ for every other frame still missing: an SREJ of
// ours that was lost is asked again at the station's poll.
void Ax25Link::askAgain() {
  int last = vr_;
  for (int x = seq(vr_ + 1), n = 1; n < kMostExtendedWindow; x = seq(x + 1), ++n)
    if (slots_[x].isKept) last = x;
  sendS(Ax25Type::SREJ, vr_, true);
  slots_[vr_].asked = ++asks_;
  for (int x = seq(vr_ + 1), n = 1; x != last && n < kSrejsAtOnce; x = seq(x + 1)) {
    if (slots_[x].isKept) continue;
    sendS(Ax25Type::SREJ, x, false);
    slots_[x].asked = ++asks_;
    ++n;
  }
}

void Ax25Link::sendS(Ax25Type type, int nr, bool final) {
  Ax25Frame f;
  f.type = type;
  f.command = false;
  f.pf = final;
  f.nr = nr;
  sendTo(f);
  // Its N(R) acknowledges what came before V(R), except an SREJ's for
  // another frame or without F.
  if (type != Ax25Type::SREJ || (final && nr == vr_)) {
    unacked_ = 0;
    t2At_ = kNever;
  }
}

// A station's command with P asks where we stand.
void Ax25Link::answerEnquiry(const Ax25Frame& f) {
  if (f.command && f.pf) answerPoll();
}

// RR or RNR with F; or, while frames are kept, the frames still missing.
void Ax25Link::answerPoll() {
  if (keptCount_ > 0 && !ownBusy_)
    askAgain();
  else
    sendAck(true);
}

// T1 after an acknowledgement: stopped once everything is acknowledged (and
// the station takes more), restarted when it moved V(A) or asked for frames
// again, or when none ran.
void Ax25Link::acknowledged(int before, bool again, double now) {
  if (va_ == sentTop_ && !(peerBusy_ && !queue_.empty())) {
    t1At_ = kNever;
    startT3(now);
  } else if (va_ != before || t1At_ == kNever || again) {
    restartT1(now);
  }
}

// Back to information transfer; with `goBack`, what the station has not
// acknowledged goes again from V(A).
void Ax25Link::endRecovery(bool goBack, double now) {
  rc_ = 0;
  if (goBack) vs_ = va_;
  enter(Ax25LinkState::connected);
  if (va_ == sentTop_ && !(peerBusy_ && !queue_.empty())) {
    t1At_ = kNever;
    startT3(now);
  } else {
    restartT1(now);
  }
  pump(now);
}

bool Ax25Link::acknowledge(int nr, double now) {
  if (!validNr(nr)) return false;
  double sample = -1, ahead = 0;
  while (va_ != nr) {
    if (!slots_[va_].resent) {
      sample = now - slots_[va_].sentAt;
      ahead = slots_[va_].sentAhead;
    }
    slots_[va_].sent.clear();
    va_ = seq(va_ + 1);
  }
  // Frames beyond a V(S) set back for retransmission were received after all.
  if (!validNr(vs_)) vs_ = va_;
  if (sample >= 0) rtt_.sample(sample, ahead);
  return true;
}

// N(R) acknowledges the frames from V(A) on: valid up to the highest sent.
bool Ax25Link::validNr(int nr) const { return seq(nr - va_) <= seq(sentTop_ - va_); }

// The station polls, and its N(R) leaves out frames of ours that were on
// the air well before (one and a half turnarounds, so that a poll it sent
// while they still waited in our TNC's queue is not taken for a loss): they
// were lost. They go again with the answer, rather than after our own T1
// and a poll of ours, which on a lossy channel cost a round each.
bool Ax25Link::unheardAtPoll(const Ax25Frame& f, double now) const {
  return f.command && f.pf && !peerBusy_ && va_ != sentTop_ && vs_ == sentTop_ &&
         now >= lastOnAir_ + 1.5 * rtt_.turnaround();
}

// The first frame not acknowledged goes again, where the station keeps the
// frames after a gap; otherwise all from it.
void Ax25Link::resendUnheard(double now) {
  if (selective()) {
    slots_[va_].resent = true;
    sendI(va_, true, now);
  } else {
    vs_ = va_;
  }
  if (state_ == Ax25LinkState::recovering) {
    endRecovery(false, now);
    return;
  }
  restartT1(now);
  pump(now);
}

// SREJ asks for frame N(R) alone; with P/F set it also acknowledges the
// frames before it.
bool Ax25Link::resendOne(const Ax25Frame& f, double now) {
  if (!validNr(f.nr) || f.nr == sentTop_) return false;
  if (f.pf) acknowledge(f.nr, now);
  slots_[f.nr].resent = true;
  sendI(f.nr, true, now);
  return true;
}

// What we take: SREJ and REJ; the most a 2.2 station may send, since the
// frames after a gap are kept up to that many; and an I field as long as
// AX.25 allows.
Ax25Xid Ax25Link::ourXid() const {
  Ax25Xid ours;
  ours.srej = true;
  ours.infoRx = kAx25MaxInfo;
  ours.windowRx = kMostExtendedWindow;
  ours.ackTimerMs = int(initialT1() * 1000);
  ours.retries = params_.retries;
  return ours;
}

// The caller of a 2.2 link offers its parameters; the answer, if any,
// bounds what we send.
void Ax25Link::offerXid() {
  Ax25Frame x;
  x.type = Ax25Type::XID;
  x.pf = true;
  x.info = encodeXid(ourXid());
  sendTo(x);
  xidPending_ = true;
}

// On a modulo-128 link the station's XID bounds what we send, and a command
// is answered with ours. A 2.0 link has no XID.
void Ax25Link::answerXid(const Ax25Frame& f) {
  if (!extended()) return;
  const Ax25Xid ours = ourXid();
  // What the station leaves out of its XID keeps what it said before.
  Ax25Xid known = ours;
  known.windowRx = peerWindow_;
  known.infoRx = peerInfo_;
  known.srej = peerSrej_;
  if (const std::optional<Ax25Xid> theirs = parseXid(f.info, known)) {
    peerWindow_ = theirs->windowRx;
    peerInfo_ = theirs->infoRx;
    peerSrej_ = theirs->srej;
  }
  if (!f.command) {
    xidPending_ = false;
    return;
  }
  Ax25Frame a;
  a.type = Ax25Type::XID;
  a.command = false;
  a.pf = f.pf;
  a.info = encodeXid(ours);
  sendTo(a);
}

size_t Ax25Link::infoLimit() const {
  return std::clamp<size_t>(std::min(params_.paclen, peerInfo_), 1, kAx25MaxInfo);
}

void Ax25Link::sendI(int ns, bool again, double now, bool poll) {
  slots_[ns].sentAhead = rtt_.handed(double(slots_[ns].sent.size() + kFrameOverhead), now);
  lastOnAir_ = now + slots_[ns].sentAhead * rtt_.airPerByte();
  Ax25Frame f;
  f.type = Ax25Type::I;
  f.ns = ns;
  f.nr = vr_;
  f.pf = poll;
  f.pid = kAx25NoLayer3;
  f.info = slots_[ns].sent;
  f.extended = extended();
  f.dest = remote_;
  f.source = mycall_;
  f.digis = path_;
  offerXidFirst();
  traceFrame(Ax25TraceEvent::Kind::sent, f, again);
  out_.push_back(std::move(f));
  // Each I frame carries N(R): no separate acknowledgement is due.
  unacked_ = 0;
  t2At_ = kNever;
}

void Ax25Link::pump(double now) {
  burstAt_ = kNever;
  if (state_ != Ax25LinkState::connected) return;
  if (discPending_ && bytesOutstanding() == 0) {
    discPending_ = false;
    handle(Event::disconnectRequest, nullptr, now);
    return;
  }
  if (peerBusy_) {
    // A busy station is polled until it takes more.
    if (!queue_.empty() && t1At_ == kNever) restartT1(now);
    return;
  }
  bool sent = false;
  while (vs_ != sentTop_) {
    slots_[vs_].resent = true;
    sendI(vs_, true, now);
    vs_ = seq(vs_ + 1);
    sent = true;
  }
  const int k = window();
  const size_t paclen = infoLimit();
  while (!queue_.empty() && seq(vs_ - va_) < k) {
    const size_t n = std::min(paclen, queue_.size());
    slots_[vs_].sent.assign(queue_.begin(), queue_.begin() + long(n));
    queue_.erase(queue_.begin(), queue_.begin() + long(n));
    slots_[vs_].sentAt = now;
    slots_[vs_].resent = false;
    // The frame that fills the window asks for the station's answer: it
    // need not wait for more, and we can send no more until it comes.
    sendI(vs_, false, now, seq(vs_ + 1 - va_) >= k);
    vs_ = seq(vs_ + 1);
    sentTop_ = vs_;
    sent = true;
  }
  // T1 covers the last frame handed to the TNC.
  if (sent) restartT1(now);
}

void Ax25Link::enquire(double now) {
  Ax25Frame f;
  f.type = ownBusy_ ? Ax25Type::RNR : Ax25Type::RR;
  f.command = true;
  f.pf = true;
  f.nr = vr_;
  sendTo(f);
  unacked_ = 0;
  t2At_ = kNever;
  restartT1(now);
  // Each poll in a row waits twice as long as the one before, up to a
  // quarter of the time a full window of the station's longest frames takes
  // on the air: a station whose burst we did not hear is still sending it
  // and hears none of our polls, and N2 polls a T1 apart gave up on it
  // before it ended (a window of 5 kB at 1200 bit/s is 38 s).
  if (rc_ > 1) {
    const double wait = t1At_ - now;
    const double window = receiveWindow() * double(kAx25MaxInfo + kFrameOverhead) * rtt_.airPerByte();
    t1At_ = now + std::min(wait * double(1 << std::min(rc_ - 1, 16)), std::max(wait, window / 4));
    traceTimer(1, t1At_);
  }
}

void Ax25Link::sendAck(bool final) { sendS(ownBusy_ ? Ax25Type::RNR : Ax25Type::RR, vr_, final); }

void Ax25Link::sendU(Ax25Type type, bool command, bool pf) {
  Ax25Frame f;
  f.type = type;
  f.command = command;
  f.pf = pf;
  sendTo(f);
}

// SABME while the call may still be 2.2, SABM once the station refused it.
void Ax25Link::sendConnectRequest() { sendU(callExtended_ ? Ax25Type::SABME : Ax25Type::SABM, true, true); }

void Ax25Link::callAgainWithSabm(double now) {
  callExtended_ = false;
  sendConnectRequest();
  restartT1(now);
}

void Ax25Link::sendTo(Ax25Frame f) {
  f.extended = extended();
  f.dest = remote_;
  f.source = mycall_;
  f.digis = path_;
  if (f.type == Ax25Type::RR || f.type == Ax25Type::RNR || f.type == Ax25Type::REJ ||
      f.type == Ax25Type::SREJ)
    offerXidFirst();
  traceFrame(Ax25TraceEvent::Kind::sent, f);
  out_.push_back(std::move(f));
}

// The XID due goes in the same transmission as the link's first frame, just
// ahead of it.
void Ax25Link::offerXidFirst() {
  if (!std::exchange(xidDue_, false)) return;
  if (state_ == Ax25LinkState::connected || state_ == Ax25LinkState::recovering) offerXid();
}

// A station other than ours, or any station while disconnected: a command
// that asks for an answer gets DM ("busy", or "not connected"); SABME, when
// the link speaks 2.0 alone, gets FRMR, which tells a 2.2 station to call
// again with SABM.
void Ax25Link::answerStranger(const Ax25Frame& f) {
  if (!asksForAnswer(f)) return;
  Ax25Frame a;
  if (f.type == Ax25Type::SABME && params_.extendedWindow == 0) {
    a = answerTo(f, Ax25Type::FRMR);
    a.info = std::string{char(0x6F | (f.pf ? 0x10 : 0)), char(vr_ << 5 | vs_ << 1), char(0x01)};
    indicate(Ax25Indication::Kind::frmr, "FRMR sent: " + hexBytes(a.info));
  } else {
    a = answerTo(f, Ax25Type::DM);
  }
  traceFrame(Ax25TraceEvent::Kind::sent, a);
  out_.push_back(std::move(a));
}

// T1 runs from when the TNC will have sent what it was handed: over KISS
// the frames wait in its queue, and a long burst would otherwise be polled
// while it is still going out.
void Ax25Link::restartT1(double now) {
  t1At_ = rtt_.t1From(now);
  t3At_ = kNever;
  traceTimer(1, t1At_);
}

void Ax25Link::startT3(double now) {
  t3At_ = now + params_.check;
  traceTimer(3, t3At_);
}

void Ax25Link::stopTimers() { t1At_ = t2At_ = t3At_ = ackAgainAt_ = burstAt_ = kNever; }

void Ax25Link::clearLink() {
  vs_ = va_ = vr_ = sentTop_ = 0;
  lastOnAir_ = 0;
  xidPending_ = xidDue_ = false;
  peerWindow_ = 127;
  peerInfo_ = kAx25MaxInfo;
  rc_ = 0;
  peerBusy_ = rejectSent_ = discPending_ = false;
  unacked_ = 0;
  slots_.fill(Slot{});
  keptCount_ = 0;
  peerSrej_ = true;
  t2At_ = ackAgainAt_ = kNever;
}

// DISC, repeated on T1 until the station answers; nothing more goes out.
void Ax25Link::startDisconnect(double now) {
  queue_.clear();
  rc_ = 0;
  sendU(Ax25Type::DISC, true, true);
  restartT1(now);
  enter(Ax25LinkState::disconnecting);
}

// The owner asked twice: the station is told with DM, and the link ends
// without waiting for its answer.
void Ax25Link::abandon() {
  sendU(Ax25Type::DM, false, false);
  endLink(Ax25Indication::Kind::disconnected);
}

// The link is over: its timers, its sequence state and what still waited to
// go are dropped, and the program is told why.
void Ax25Link::endLink(Ax25Indication::Kind why, std::string text) {
  stopTimers();
  clearLink();
  queue_.clear();
  enter(Ax25LinkState::disconnected);
  indicate(why, std::move(text));
}

void Ax25Link::enter(Ax25LinkState s) {
  state_ = s;
  trace({.kind = Ax25TraceEvent::Kind::state, .time = now_, .state = s});
}

// The one place the trace is told; nothing is built for it while off.
void Ax25Link::trace(Ax25TraceEvent e) const {
  if (trace_) trace_(e);
}

void Ax25Link::traceFrame(Ax25TraceEvent::Kind kind, const Ax25Frame& f, bool again) const {
  if (trace_) trace({.kind = kind, .time = now_, .frame = &f, .again = again});
}

void Ax25Link::traceTimer(int timer, double until) const {
  if (trace_)
    trace({.kind = Ax25TraceEvent::Kind::timerStarted, .time = now_, .timer = timer, .until = until});
}

void Ax25Link::indicate(Ax25Indication::Kind kind, std::string text) {
  indications_.push_back({kind, std::move(text)});
}

std::string traceLine(const Ax25TraceEvent& e) {
  static constexpr const char* kTypes[] = {"I",  "RR",   "RNR", "REJ",  "SREJ", "SABM", "SABME",
                                           "UA", "DISC", "DM",  "FRMR", "UI",   "XID",  "TEST"};
  static constexpr const char* kStates[] = {"disconnected", "connecting", "disconnecting", "connected",
                                            "recovering"};
  char line[160];
  using Kind = Ax25TraceEvent::Kind;
  switch (e.kind) {
    case Kind::sent:
    case Kind::received:
    case Kind::discarded: {
      const Ax25Frame& f = *e.frame;
      const char* what = e.kind == Kind::sent ? "tx" : e.kind == Kind::received ? "rx" : "drop";
      std::snprintf(line, sizeof line, "%.6f %s %s %s ns=%d nr=%d %s len=%zu%s", e.time, what,
                    kTypes[size_t(f.type)], f.command ? "C" : "R", f.ns, f.nr, f.pf ? "PF" : "-",
                    f.info.size(), e.again ? " again" : "");
      break;
    }
    case Kind::state:
      std::snprintf(line, sizeof line, "%.6f state %s", e.time, kStates[size_t(e.state)]);
      break;
    case Kind::timerStarted:
      std::snprintf(line, sizeof line, "%.6f start T%d %.6f", e.time, e.timer, e.until);
      break;
    case Kind::timerExpired:
      std::snprintf(line, sizeof line, "%.6f expire T%d", e.time, e.timer);
      break;
  }
  return line;
}

// FRACK for each leg of the way there and back.
double Ax25Link::initialT1() const { return params_.frack * double(2 * path_.size() + 1) + params_.keyUp; }

}  // namespace nodus
