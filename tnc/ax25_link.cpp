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
int mod8(int x) { return x & 7; }
// N(R) acknowledges the frames from V(A) on: valid up to the highest sent.
bool validNr(int va, int nr, int top) { return mod8(nr - va) <= mod8(top - va); }
}  // namespace

Ax25Link::Ax25Link(Ax25Address mycall, Ax25LinkParams params)
    : mycall_(std::move(mycall)), params_(params), t1At_(kNever), t2At_(kNever), t3At_(kNever) {}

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
  pump(now);
}

void Ax25Link::setBusy(bool busy) {
  if (busy == ownBusy_) return;
  ownBusy_ = busy;
  // The station learns at once, so that it stops or goes on.
  if (state_ == Ax25LinkState::connected || state_ == Ax25LinkState::recovering) sendAck(false);
}

size_t Ax25Link::outstanding() const {
  size_t n = queue_.size();
  for (int s = va_; s != sentTop_; s = mod8(s + 1)) n += sent_[s].size();
  return n;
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
  // UI, XID and TEST carry nothing for the link.
  static constexpr std::pair<Ax25Type, Event> kEvents[] = {
      {Ax25Type::SABM, Event::sabm}, {Ax25Type::SABME, Event::sabme}, {Ax25Type::DISC, Event::disc},
      {Ax25Type::UA, Event::ua},     {Ax25Type::DM, Event::dm},       {Ax25Type::FRMR, Event::frmr},
      {Ax25Type::I, Event::iFrame},  {Ax25Type::RR, Event::sFrame},   {Ax25Type::RNR, Event::sFrame},
      {Ax25Type::REJ, Event::sFrame}};
  for (const auto& [type, event] : kEvents)
    if (type == f.type) handle(event, &f, now);
}

void Ax25Link::tick(double now) {
  if (now >= t2At_) sendAck(false);
  if (now >= t1At_) {
    t1At_ = kNever;
    handle(Event::t1, nullptr, now);
  }
  if (now >= t3At_) {
    t3At_ = kNever;
    handle(Event::t3, nullptr, now);
  }
}

double Ax25Link::nextDeadline() const { return std::min({t1At_, t2At_, t3At_}); }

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
      clearLink();
      rc_ = 0;
      t1Value_ = initialT1();
      srt_ = t1Value_ / 2;
      sabmAt_ = now;
      sendU(Ax25Type::SABM, true, true);
      restartT1(now);
      enter(Ax25LinkState::connecting);
      break;
    case Event::sabm:
      remote_ = f->source;
      remote_.flag = false;
      path_.assign(f->digis.rbegin(), f->digis.rend());
      for (Ax25Address& d : path_) d.flag = false;
      clearLink();
      t1Value_ = initialT1();
      srt_ = t1Value_ / 2;
      sendU(Ax25Type::UA, false, f->pf);
      startT3(now);
      enter(Ax25LinkState::connected);
      indicate(Ax25Indication::Kind::connected, callText(remote_));
      break;
    case Event::sabme:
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
      sendU(Ax25Type::UA, false, f->pf);
      [[fallthrough]];
    case Event::ua:
      if (rc_ == 0) adaptT1(now - sabmAt_);
      stopTimers();
      startT3(now);
      enter(Ax25LinkState::connected);
      indicate(Ax25Indication::Kind::connected, callText(remote_));
      pump(now);
      break;
    case Event::dm:
      endLink(Ax25Indication::Kind::busy, callText(remote_));
      break;
    case Event::disc:
      sendU(Ax25Type::DM, false, f->pf);
      break;
    case Event::sabme:
      answerStranger(*f);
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
      sendU(Ax25Type::SABM, true, true);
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
    case Event::sabm: {
      // The station reset the link: what it has not acknowledged goes again.
      std::string unacked;
      for (int s = va_; s != sentTop_; s = mod8(s + 1)) unacked += sent_[s];
      queue_.insert(queue_.begin(), unacked.begin(), unacked.end());
      clearLink();
      sendU(Ax25Type::UA, false, f->pf);
      stopTimers();
      startT3(now);
      enter(Ax25LinkState::connected);
      pump(now);
      break;
    }
    case Event::disc:
      sendU(Ax25Type::UA, false, f->pf);
      [[fallthrough]];
    case Event::dm:
      endLink(Ax25Indication::Kind::disconnected);
      break;
    case Event::frmr:
    case Event::sabme:
      // Nothing a 2.0 link can mend: ended cleanly.
      handle(Event::disconnectRequest, nullptr, now);
      break;
    case Event::iFrame:
    case Event::sFrame: {
      if (e == Event::sFrame) {
        peerBusy_ = f->type == Ax25Type::RNR;
        if (f->command && f->pf) sendAck(true);
      }
      const int before = va_;
      if (!acknowledge(f->nr, now)) break;  // an N(R) never sent: ignored
      if (e == Event::sFrame && f->type == Ax25Type::REJ) vs_ = va_;
      if (va_ == sentTop_ && !(peerBusy_ && !queue_.empty())) {
        t1At_ = kNever;
        startT3(now);
      } else if (va_ != before || t1At_ == kNever || (e == Event::sFrame && f->type == Ax25Type::REJ)) {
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
      if (!acknowledge(f->nr, now)) break;
      if (f->type == Ax25Type::REJ) vs_ = va_;
      if (!f->command && f->pf) {
        // The answer to our poll: it says where the station stands.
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
      break;
    case Event::iFrame:
      if (!acknowledge(f->nr, now)) break;
      receiveIFrame(*f, now);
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
  vr_ = mod8(vr_ + 1);
  rejectSent_ = false;
  if (!f.info.empty()) indicate(Ax25Indication::Kind::data, f.info);
  if (f.pf) {
    sendAck(true);
  } else if (++unacked_ >= params_.window) {
    // A window's worth is all a station of our kind sends before it waits.
    sendAck(false);
  } else {
    t2At_ = now + params_.respTime;
  }
}

bool Ax25Link::acknowledge(int nr, double now) {
  if (!validNr(va_, nr, sentTop_)) return false;
  double sample = -1;
  while (va_ != nr) {
    if (!resent_[va_]) sample = now - sentAt_[va_];
    sent_[va_].clear();
    va_ = mod8(va_ + 1);
  }
  // Frames beyond a V(S) set back for retransmission were received after all.
  if (!validNr(va_, vs_, sentTop_)) vs_ = va_;
  if (sample >= 0) adaptT1(sample);
  return true;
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
  auto sendI = [&](int s) {
    Ax25Frame f;
    f.type = Ax25Type::I;
    f.ns = s;
    f.nr = vr_;
    f.pid = kAx25NoLayer3;
    f.info = sent_[s];
    sendTo(f);
    sent = true;
  };
  while (vs_ != sentTop_) {
    resent_[vs_] = true;
    sendI(vs_);
    vs_ = mod8(vs_ + 1);
  }
  const int window = std::clamp(params_.window, 1, 7);
  const size_t paclen = std::clamp<size_t>(params_.paclen, 1, kAx25MaxInfo);
  while (!queue_.empty() && mod8(vs_ - va_) < window) {
    const size_t n = std::min(paclen, queue_.size());
    sent_[vs_].assign(queue_.begin(), queue_.begin() + long(n));
    queue_.erase(queue_.begin(), queue_.begin() + long(n));
    sentAt_[vs_] = now;
    resent_[vs_] = false;
    sendI(vs_);
    vs_ = mod8(vs_ + 1);
    sentTop_ = vs_;
  }
  if (!sent) return;
  // Each I frame carries N(R): no separate acknowledgement is due.
  unacked_ = 0;
  t2At_ = kNever;
  if (t1At_ == kNever) restartT1(now);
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

void Ax25Link::sendTo(Ax25Frame f) {
  f.dest = remote_;
  f.source = mycall_;
  f.digis = path_;
  out_.push_back(std::move(f));
}

// A station other than ours, or any station while disconnected: a command
// that asks for an answer gets DM ("busy", or "not connected"); SABME gets
// FRMR, which tells a 2.2 station to call again with SABM.
void Ax25Link::answerStranger(const Ax25Frame& f) {
  const bool asks = f.type == Ax25Type::SABM || f.type == Ax25Type::SABME || f.type == Ax25Type::DISC ||
                    (f.command && f.pf &&
                     (f.type == Ax25Type::I || f.type == Ax25Type::RR || f.type == Ax25Type::RNR ||
                      f.type == Ax25Type::REJ));
  if (!asks || !f.command) return;
  Ax25Frame a;
  a.dest = f.source;
  a.dest.flag = false;
  a.source = mycall_;
  a.digis.assign(f.digis.rbegin(), f.digis.rend());
  for (Ax25Address& d : a.digis) d.flag = false;
  a.command = false;
  a.pf = f.pf;
  if (f.type == Ax25Type::SABME) {
    a.type = Ax25Type::FRMR;
    a.info = std::string{char(0x6F | (f.pf ? 0x10 : 0)), char(vr_ << 5 | vs_ << 1), char(0x01)};
  } else {
    a.type = Ax25Type::DM;
  }
  out_.push_back(std::move(a));
}

void Ax25Link::restartT1(double now) {
  t1At_ = now + t1Value_;
  t3At_ = kNever;
}

void Ax25Link::startT3(double now) { t3At_ = now + params_.check; }

void Ax25Link::stopTimers() { t1At_ = t2At_ = t3At_ = kNever; }

// A smoothed round trip, as TCP keeps one; T1 is twice it, kept between a
// quarter and ten times the FRACK figure for the path.
void Ax25Link::adaptT1(double sample) {
  srt_ = (7 * srt_ + sample) / 8;
  t1Value_ = std::clamp(2 * srt_, initialT1() / 4, initialT1() * 10);
}

void Ax25Link::clearLink() {
  vs_ = va_ = vr_ = sentTop_ = 0;
  rc_ = 0;
  peerBusy_ = rejectSent_ = discPending_ = false;
  unacked_ = 0;
  for (std::string& s : sent_) s.clear();
  resent_.fill(false);
  t2At_ = kNever;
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
