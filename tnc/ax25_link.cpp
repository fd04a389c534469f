// The data link's state machine: one handler per state, each a switch on the
// event, in the order of the AX.25 description (disconnected, awaiting
// connection, awaiting release, information transfer, timer recovery), with
// the sequence-number and timer work they share below them.
#include "tnc/ax25_link.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace nodus {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
// What a frame adds to its I field on the air: addresses, control, PID, FCS
// and flag.
constexpr size_t kFrameOverhead = 20;
// Before the TNC's speed is measured it is taken as the slowest in use,
// 1200 bit/s, so that a first long burst is not polled before it is out.
constexpr double kSlowestAir = 8.0 / 1200;
constexpr double kFastestAir = 8.0 / 1e6;
// A burst this long tells the TNC's speed; a shorter one, the turnaround.
constexpr double kBurstForSpeed = 1000;
// The most frames a 2.2 station may send unacknowledged where SREJ is in use.
constexpr int kMostExtendedWindow = 63;
}  // namespace

Ax25Link::Ax25Link(Ax25Address mycall, Ax25LinkParams params)
    : mycall_(std::move(mycall)),
      params_(params),
      t1At_(kNever),
      t2At_(kNever),
      t3At_(kNever),
      ackAgainAt_(kNever),
      airPerByte_(kSlowestAir) {}

// The owner's requests.

void Ax25Link::connect(const Ax25Address& remote, const std::vector<Ax25Address>& via, double now) {
  if (state_ != Ax25LinkState::disconnected) return;
  remote_ = remote;
  remote_.flag = false;
  path_ = via;
  if (path_.size() > kAx25MaxDigis) path_.resize(kAx25MaxDigis);
  for (Ax25Address& d : path_) d.flag = false;
  handle(Event::connectRequest, nullptr, now);
}

void Ax25Link::disconnect(double now) { handle(Event::disconnectRequest, nullptr, now); }

void Ax25Link::send(std::string_view bytes, double now) {
  if (state_ == Ax25LinkState::disconnected || state_ == Ax25LinkState::disconnecting) return;
  queue_.insert(queue_.end(), bytes.begin(), bytes.end());
  // While frames are out, what the owner writes waits for the station's
  // acknowledgement and then goes in one burst: sent as written, each piece
  // would key the radio up on its own and hand the station the channel in
  // between.
  if (va_ == sentTop_) pump(now);
}

void Ax25Link::setBusy(bool busy) {
  if (busy == ownBusy_) return;
  ownBusy_ = busy;
  // The station learns at once, so that it stops or goes on.
  if (state_ == Ax25LinkState::connected || state_ == Ax25LinkState::recovering) sendAck(false);
}

size_t Ax25Link::outstanding() const {
  size_t n = queue_.size();
  for (int s = va_; s != sentTop_; s = seq(s + 1)) n += sent_[s].size();
  return n;
}

bool Ax25Link::extendedFor(const Ax25Frame& f) const {
  return extended() && state_ != Ax25LinkState::disconnected && sameStation(f.dest, mycall_) &&
         sameStation(f.source, remote_);
}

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
  const bool ours = state_ != Ax25LinkState::disconnected && sameStation(f.source, remote_);
  if (state_ != Ax25LinkState::disconnected && !ours) {
    answerStranger(f);
    return;
  }
  if (ours) ackAgainAt_ = kNever;  // the station heard us
  // UI and TEST carry nothing for the link.
  static constexpr std::pair<Ax25Type, Event> kEvents[] = {
      {Ax25Type::SABM, Event::sabm},  {Ax25Type::SABME, Event::sabme}, {Ax25Type::DISC, Event::disc},
      {Ax25Type::UA, Event::ua},      {Ax25Type::DM, Event::dm},       {Ax25Type::FRMR, Event::frmr},
      {Ax25Type::I, Event::iFrame},   {Ax25Type::RR, Event::sFrame},   {Ax25Type::RNR, Event::sFrame},
      {Ax25Type::REJ, Event::sFrame}, {Ax25Type::SREJ, Event::sFrame}, {Ax25Type::XID, Event::xid}};
  for (const auto& [type, event] : kEvents)
    if (type == f.type) handle(event, &f, now);
}

void Ax25Link::tick(double now) {
  if (now >= t2At_) sendAck(false);
  if (now >= ackAgainAt_) {
    sendAck(false);
    ackAgainAt_ = kNever;
  }
  if (now >= t1At_) {
    t1At_ = kNever;
    handle(Event::t1, nullptr, now);
  }
  if (now >= t3At_) {
    t3At_ = kNever;
    handle(Event::t3, nullptr, now);
  }
}

double Ax25Link::nextDeadline() const { return std::min({t1At_, t2At_, t3At_, ackAgainAt_}); }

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
      t1Value_ = initialT1();
      srt_ = t1Value_ / 2;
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
    case Event::sFrame:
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
      if (rc_ == 0) adaptT1(now - sabmAt_, 0);
      modulo_ = callExtended_ ? 128 : 8;
      stopTimers();
      startT3(now);
      enter(Ax25LinkState::connected);
      indicate(Ax25Indication::Kind::connected, callText(remote_));
      if (extended() && e == Event::ua) offerXid();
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
      endLink(Ax25Indication::Kind::busy, callText(remote_));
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
    case Event::sFrame:
      answerStranger(*f);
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
      // What was sent before the disconnect is delivered first; asked twice,
      // the link ends at once.
      if (outstanding() > 0 && !discPending_) {
        discPending_ = true;
        break;
      }
      discPending_ = false;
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
      // stand. Otherwise nothing the link can mend: ended cleanly.
      if (xidPending_) {
        xidPending_ = false;
        break;
      }
      handle(Event::disconnectRequest, nullptr, now);
      break;
    case Event::xid:
      answerXid(*f);
      break;
    case Event::iFrame:
    case Event::sFrame: {
      if (e == Event::sFrame) {
        peerBusy_ = f->type == Ax25Type::RNR;
        if (f->command && f->pf) sendAck(true);
      }
      const int before = va_;
      const bool again = e == Event::sFrame && (f->type == Ax25Type::REJ || f->type == Ax25Type::SREJ);
      if (e == Event::sFrame && f->type == Ax25Type::SREJ) {
        if (!resendOne(*f, now)) break;
      } else if (!acknowledge(f->nr, now)) {
        break;  // an N(R) never sent: ignored
      }
      if (e == Event::sFrame && f->type == Ax25Type::REJ) vs_ = va_;
      if (va_ == sentTop_ && !(peerBusy_ && !queue_.empty())) {
        t1At_ = kNever;
        startT3(now);
      } else if (va_ != before || t1At_ == kNever || again) {
        restartT1(now);
      }
      if (e == Event::iFrame) receiveIFrame(*f, now);
      pump(now);
      break;
    }
    case Event::t1:
      rc_ = 1;
      t1Value_ = std::max(t1Value_, std::min(2 * t1Value_, initialT1()));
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
    case Event::sFrame:
      peerBusy_ = f->type == Ax25Type::RNR;
      if (f->command && f->pf) sendAck(true);
      if (f->type == Ax25Type::SREJ && !f->pf) {
        resendOne(*f, now);
        break;
      }
      if (!acknowledge(f->nr, now)) break;
      if (f->type == Ax25Type::REJ || f->type == Ax25Type::SREJ) vs_ = va_;
      // The answer to our poll says where the station stands; so does an
      // acknowledgement of everything sent.
      if ((!f->command && f->pf) || va_ == sentTop_) endRecovery(now);
      break;
    case Event::iFrame:
      if (!acknowledge(f->nr, now)) break;
      receiveIFrame(*f, now);
      if (state_ == Ax25LinkState::recovering && va_ == sentTop_) endRecovery(now);
      break;
    case Event::t1:
      if (rc_ >= params_.retries) {
        sendU(Ax25Type::DM, false, false);
        endLink(Ax25Indication::Kind::retryExceeded);
        break;
      }
      ++rc_;
      t1Value_ = std::max(t1Value_, std::min(2 * t1Value_, initialT1()));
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
  path_.assign(f.digis.rbegin(), f.digis.rend());
  for (Ax25Address& d : path_) d.flag = false;
  modulo_ = modulo;
  clearLink();
  t1Value_ = initialT1();
  srt_ = t1Value_ / 2;
  sendU(Ax25Type::UA, false, f.pf);
  startT3(now);
  enter(Ax25LinkState::connected);
  indicate(Ax25Indication::Kind::connected, callText(remote_));
}

// The station reset the link: what it has not acknowledged goes again.
void Ax25Link::resetBy(const Ax25Frame& f, int modulo, double now) {
  std::string unacked;
  for (int s = va_; s != sentTop_; s = seq(s + 1)) unacked += sent_[s];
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
    if (f.pf) sendAck(true);
    return;
  }
  if (f.ns != vr_) {
    // One REJ per gap; a poll is still answered.
    if (!rejectSent_) {
      Ax25Frame rej;
      rej.type = Ax25Type::REJ;
      rej.command = false;
      rej.pf = f.pf;
      rej.nr = vr_;
      sendTo(rej);
      rejectSent_ = true;
      unacked_ = 0;
      t2At_ = kNever;
    } else if (f.pf) {
      sendAck(true);
    }
    return;
  }
  vr_ = seq(vr_ + 1);
  rejectSent_ = false;
  if (!f.info.empty()) indicate(Ax25Indication::Kind::data, f.info);
  if (f.pf) {
    sendAck(true);
  } else if (++unacked_ >= window()) {
    // A window's worth is all a station of our kind sends before it waits.
    // It is sent once more if the station stays silent: a full window's
    // acknowledgement lost costs it a whole T1, long after a long burst.
    sendAck(false);
    ackAgainAt_ = now + initialT1();
  } else {
    t2At_ = now + params_.respTime;
  }
}

void Ax25Link::endRecovery(double now) {
  rc_ = 0;
  vs_ = va_;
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
    if (!resent_[va_]) {
      sample = now - sentAt_[va_];
      ahead = sentAhead_[va_];
    }
    sent_[va_].clear();
    va_ = seq(va_ + 1);
  }
  // Frames beyond a V(S) set back for retransmission were received after all.
  if (!validNr(vs_)) vs_ = va_;
  if (sample >= 0) adaptT1(sample, ahead);
  return true;
}

// N(R) acknowledges the frames from V(A) on: valid up to the highest sent.
bool Ax25Link::validNr(int nr) const { return seq(nr - va_) <= seq(sentTop_ - va_); }

// SREJ asks for frame N(R) alone; with P/F set it also acknowledges the
// frames before it.
bool Ax25Link::resendOne(const Ax25Frame& f, double now) {
  if (!validNr(f.nr) || f.nr == sentTop_) return false;
  if (f.pf) acknowledge(f.nr, now);
  resent_[f.nr] = true;
  sendI(f.nr, now);
  return true;
}

// What we take: any window, since a gap is asked for again with REJ and
// nothing waits to be put in order, so the most a 2.2 station may send; and
// an I field as long as AX.25 allows.
Ax25Xid Ax25Link::ourXid() const {
  Ax25Xid ours;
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
  if (const std::optional<Ax25Xid> theirs = parseXid(f.info, known)) {
    peerWindow_ = theirs->windowRx;
    peerInfo_ = theirs->infoRx;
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

size_t Ax25Link::infoLimit() const { return std::clamp<size_t>(std::min(params_.paclen, peerInfo_), 1, kAx25MaxInfo); }

void Ax25Link::sendI(int ns, double now) {
  airBacklog_ = backlog(now) + double(sent_[ns].size() + kFrameOverhead);
  backlogAt_ = now;
  sentAhead_[ns] = airBacklog_;
  Ax25Frame f;
  f.type = Ax25Type::I;
  f.ns = ns;
  f.nr = vr_;
  f.pid = kAx25NoLayer3;
  f.info = sent_[ns];
  sendTo(f);
  // Each I frame carries N(R): no separate acknowledgement is due.
  unacked_ = 0;
  t2At_ = kNever;
}

void Ax25Link::pump(double now) {
  if (state_ != Ax25LinkState::connected) return;
  if (discPending_ && outstanding() == 0) {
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
    resent_[vs_] = true;
    sendI(vs_, now);
    vs_ = seq(vs_ + 1);
    sent = true;
  }
  const int k = window();
  const size_t paclen = infoLimit();
  while (!queue_.empty() && seq(vs_ - va_) < k) {
    const size_t n = std::min(paclen, queue_.size());
    sent_[vs_].assign(queue_.begin(), queue_.begin() + long(n));
    queue_.erase(queue_.begin(), queue_.begin() + long(n));
    sentAt_[vs_] = now;
    resent_[vs_] = false;
    sendI(vs_, now);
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
}

void Ax25Link::sendAck(bool final) {
  Ax25Frame f;
  f.type = ownBusy_ ? Ax25Type::RNR : Ax25Type::RR;
  f.command = false;
  f.pf = final;
  f.nr = vr_;
  sendTo(f);
  unacked_ = 0;
  t2At_ = kNever;
}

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
  out_.push_back(std::move(f));
}

// A station other than ours, or any station while disconnected: a command
// that asks for an answer gets DM ("busy", or "not connected"); SABME, when
// the link speaks 2.0 alone, gets FRMR, which tells a 2.2 station to call
// again with SABM.
void Ax25Link::answerStranger(const Ax25Frame& f) {
  const bool asks = f.type == Ax25Type::SABM || f.type == Ax25Type::SABME || f.type == Ax25Type::DISC ||
                    (f.command && f.pf &&
                     (f.type == Ax25Type::I || f.type == Ax25Type::RR || f.type == Ax25Type::RNR ||
                      f.type == Ax25Type::REJ || f.type == Ax25Type::SREJ));
  if (!asks || !f.command) return;
  Ax25Frame a;
  a.dest = f.source;
  a.dest.flag = false;
  a.source = mycall_;
  a.digis.assign(f.digis.rbegin(), f.digis.rend());
  for (Ax25Address& d : a.digis) d.flag = false;
  a.command = false;
  a.pf = f.pf;
  if (f.type == Ax25Type::SABME && params_.extendedWindow == 0) {
    a.type = Ax25Type::FRMR;
    a.info = std::string{char(0x6F | (f.pf ? 0x10 : 0)), char(vr_ << 5 | vs_ << 1), char(0x01)};
  } else {
    a.type = Ax25Type::DM;
  }
  out_.push_back(std::move(a));
}

// T1 runs from when the TNC will have sent what it was handed: over KISS
// the frames wait in its queue, and a long burst would otherwise be polled
// while it is still going out.
void Ax25Link::restartT1(double now) {
  t1At_ = now + t1Value_ + backlog(now) * airPerByte_;
  t3At_ = kNever;
}

// Bytes handed to the TNC and, at the speed measured, not yet on the air.
double Ax25Link::backlog(double now) const {
  return std::max(0.0, airBacklog_ - (now - backlogAt_) / airPerByte_);
}

void Ax25Link::startT3(double now) { t3At_ = now + params_.check; }

void Ax25Link::stopTimers() { t1At_ = t2At_ = t3At_ = ackAgainAt_ = kNever; }

// A round trip is the time the frames ahead of the acknowledged one took on
// the air plus the turnaround. A sample after a long burst measures the
// TNC's speed (the first one at once, then smoothed); one after a short
// burst, the turnaround, smoothed as TCP does. T1 is twice the turnaround,
// kept between a quarter and ten times the FRACK figure for the path.
void Ax25Link::adaptT1(double sample, double ahead) {
  if (ahead >= kBurstForSpeed) {
    const double perByte = std::clamp((sample - srt_) / ahead, kFastestAir, kSlowestAir);
    airPerByte_ = speedMeasured_ ? (3 * airPerByte_ + perByte) / 4 : perByte;
    speedMeasured_ = true;
  } else {
    srt_ = (7 * srt_ + std::max(0.0, sample - ahead * airPerByte_)) / 8;
  }
  t1Value_ = std::clamp(2 * srt_, initialT1() / 4, initialT1() * 10);
}

void Ax25Link::clearLink() {
  vs_ = va_ = vr_ = sentTop_ = 0;
  xidPending_ = false;
  peerWindow_ = 127;
  peerInfo_ = kAx25MaxInfo;
  rc_ = 0;
  peerBusy_ = rejectSent_ = discPending_ = false;
  unacked_ = 0;
  for (std::string& s : sent_) s.clear();
  resent_.fill(false);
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

// The link is over: its timers, its sequence state and what still waited to
// go are dropped, and the program is told why.
void Ax25Link::endLink(Ax25Indication::Kind why, std::string text) {
  stopTimers();
  clearLink();
  queue_.clear();
  enter(Ax25LinkState::disconnected);
  indicate(why, std::move(text));
}

void Ax25Link::indicate(Ax25Indication::Kind kind, std::string text) {
  indications_.push_back({kind, std::move(text)});
}

// FRACK for each leg of the way there and back.
double Ax25Link::initialT1() const { return params_.frack * double(2 * path_.size() + 1); }

}  // namespace nodus
