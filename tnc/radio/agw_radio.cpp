// The AGWPE client: the link to the server (a connect that does not wait,
// again every few seconds after a loss), registration, the server's
// indications, 'D' frames of at most PACLEN, and the outstanding-frame count
// polled while data is on its way.
#include "tnc/radio/agw_radio.h"

#include <limits>
#include <utility>

#include "base/failure.h"
#include "base/text.h"

namespace nodus {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();
constexpr uint8_t kPidText = 0xF0;  // no layer 3, as a TNC-2 sends
constexpr size_t kCallField = 10;

// Digipeaters as 'v' and 'V' carry them: a count, then ten bytes each.
std::string viaField(const std::vector<std::string>& via) {
  std::string data(1, char(via.size()));
  for (const std::string& digi : via) {
    std::string field = digi;
    field.resize(kCallField, '\0');
    data += field;
  }
  return data;
}
}  // namespace

AgwRadio::AgwRadio(std::unique_ptr<TcpLink> server, int radioPort)
    : server_(std::move(server)), radioPort_(radioPort) {
  server_->resolve();
  server_->setReceiveLimit(kReadPerPass);
}

AgwRadio::~AgwRadio() { server_->drop(); }

std::string AgwRadio::where() const { return server_->where(); }

std::string AgwRadio::lostText(const Failure& f) const { return where() + " lost (" + f.what() + ")"; }

void AgwRadio::start(RadioEvents& events, double t) {
  events_ = &events;
  dial(t);
}

void AgwRadio::dial(double t) {
  retryAt_ = t + kRetry;  // also the time a connect may take
  try {
    server_->startOpen();
  } catch (const Failure& f) {
    return failed(f.what(), t);
  }
  state_ = Server::connecting;
}

void AgwRadio::addWaits(WaitSet& w) {
  server_->addWaits(w);
  // Bytes the last pass left on the link are read as soon as there is room.
  if (more_ && events_->roomForReceived()) w.wakeAt(0);
}

void AgwRadio::lost(const std::string& why, double t) { failed(where() + " " + why, t); }

void AgwRadio::failed(const std::string& what, double t) {
  server_->drop();
  state_ = Server::down;
  in_ = AgwReader();
  more_ = false;
  trouble_.clear();
  registered_.clear();
  registeredAlias_.clear();
  links_.clear();
  retryAt_ = t + kRetry;
  if (toldDown_) return;
  toldDown_ = true;
  events_->radioDown("*** AGWPE " + what + ": trying again every " + std::to_string(int(kRetry)) + " s", t);
}

void AgwRadio::frame(char kind, const std::string& to, std::string data, const std::string& from) {
  if (!server_->isOpen() || !trouble_.empty()) return;
  AgwFrame f;
  f.port = uint8_t(radioPort_);
  f.kind = kind;
  f.pid = kind == 'D' || kind == 'M' || kind == 'V' ? kPidText : 0;
  f.from = from.empty() ? events_->settings().mycall : from;
  f.to = to;
  f.data = std::move(data);
  try {
    // A full link pushes out what it holds first; still full, the server
    // does not read.
    if (!server_->writable()) server_->service();
    if (server_->writable())
      server_->write(encodeAgw(f));
    else
      trouble_ = where() + " does not read what it is sent";
  } catch (const Failure& e) {
    trouble_ = lostText(e);
  }
}

// The frames queued go out; called last by each way in, as a failure ends
// every link.
void AgwRadio::flushOut(double t) {
  if (!trouble_.empty()) return failed(std::exchange(trouble_, {}), t);
  if (!server_->isOpen()) return;
  try {
    server_->service();
  } catch (const Failure& f) {
    failed(lostText(f), t);
  }
}

void AgwRadio::service(double now) {
  if (state_ == Server::down) return;
  std::string bytes;
  try {
    if (state_ == Server::connecting) {
      if (!server_->finishOpen()) return;
      state_ = Server::registering;
      registered_ = events_->settings().mycall;
      frame('R');
      frame('G');
      frame('X');
      registerAlias();
    }
    server_->service();
    while (bytes.size() < kReadPerPass && events_->roomForReceived() && server_->bytesWaiting() > 0)
      bytes += char(server_->readByte());
  } catch (const Failure& f) {
    return failed(state_ == Server::connecting ? std::string(f.what()) : lostText(f), now);
  }
  more_ = bytes.size() == kReadPerPass || !events_->roomForReceived();
  std::vector<AgwFrame> frames;
  if (!in_.feed(bytes, frames)) return lost("sends data that is not AGWPE", now);
  for (const AgwFrame& f : frames) {
    if (state_ == Server::down) return;
    handle(f, now);
  }
  flushOut(now);
}

void AgwRadio::handle(const AgwFrame& f, double t) {
  const TncSettings& s = events_->settings();
  switch (f.kind) {
    case 'G': {
      const int ports = readNumber(f.data);
      if (radioPort_ >= ports)
        lost("has no radio port " + std::to_string(radioPort_) + " (it has" + numberText(ports) + ")", t);
      return;
    }
    case 'X':
      if (!registeredAlias_.empty() && f.from == registeredAlias_) {
        // The alias is a second call: without it the TNC still works.
        if (f.data.empty() || f.data[0] != 1) {
          events_->note(kNoConnection, "*** AGWPE rifiuta MYALIAS " + f.from + "\r", t);
          registeredAlias_.clear();
        }
        return;
      }
      if (f.data.empty() || f.data[0] != 1)
        return lost("refuses the call " + f.from + " (in use by another program?)", t);
      if (state_ != Server::registering) return;
      state_ = Server::up;
      toldDown_ = false;
      // Raw frames: every frame heard, for MHEARD and the monitor.
      frame('k');
      events_->radioUp("TNC-2 software on AGWPE " + where() + " port " + std::to_string(radioPort_) +
                           ", MYCALL " + s.mycall + ". ? for help",
                       t);
      return;
    default:
      break;
  }
  if (state_ != Server::up || f.port != radioPort_) return;
  if (f.kind == 'K')
    rawFrame(f, t);
  else
    linkFrame(f, t);
}

// The server's frames about a connection: up, data, down, and the count of
// frames it holds.
void AgwRadio::linkFrame(const AgwFrame& f, double t) {
  // 'C', 'D' and 'd' come from the station to our call; 'Y' answers ours.
  const bool fromUs = f.kind == 'Y';
  Link* l = fromUs ? find(f.from, f.to) : find(f.to, f.from);
  switch (f.kind) {
    case 'C':
      if (!l) return called(f, t);
      if (l->up) return;
      l->up = true;
      l->framesOutstanding = 0;
      events_->linkUp(l->id, {l->remote, l->via}, t);
      return;
    case 'd': {
      if (!l) return;
      const bool retryOut = f.data.find("RETRYOUT") != std::string::npos;
      // A plain 'd' before any 'C' is the station's DM.
      if (!l->up && !retryOut) events_->note(l->id, "*** " + l->remote + " busy\r", t);
      endLink(l->id, retryOut, t);
      return;
    }
    case 'D':
      if (l && l->up) events_->received(l->id, f.data, t);
      return;
    case 'Y':
      if (!l || !l->asking) return;
      l->asking = false;
      l->framesOutstanding = std::max<int64_t>(0, agwNumber(f.data)) + (l->framesSent - l->framesAtAsk);
      l->nextAsk = t + kPollEvery;
      if (l->disconnectPending && l->framesOutstanding == 0) {
        l->disconnectPending = false;
        frame('d', l->remote, {}, l->local);
      }
      return;
    default:
      return;
  }
}

// A station called us, and the server has answered it already: taken while
// the TNC has room for it, else ended at once.
void AgwRadio::called(const AgwFrame& f, double t) {
  Path who{f.from, heardVia_.call == f.from ? heardVia_.via : std::vector<std::string>()};
  if (!events_->takesCall() || !events_->settings().conok) {
    events_->callRefused(who, t);
    frame('d', f.from, {}, f.to);
    return;
  }
  Link l;
  l.id = ++lastId_;
  l.local = f.to.empty() ? registered_ : f.to;
  l.remote = f.from;
  l.via = who.via;
  l.up = true;
  links_.push_back(std::move(l));
  events_->linkUp(lastId_, who, t);
}

AgwRadio::Link* AgwRadio::find(Connection c) {
  for (Link& l : links_)
    if (l.id == c) return &l;
  return nullptr;
}

const AgwRadio::Link* AgwRadio::find(Connection c) const {
  for (const Link& l : links_)
    if (l.id == c) return &l;
  return nullptr;
}

AgwRadio::Link* AgwRadio::find(const std::string& local, const std::string& remote) {
  for (Link& l : links_)
    if (l.remote == remote && (local.empty() || l.local == local)) return &l;
  return nullptr;
}

// A raw frame: a byte for the TNC, then the AX.25 frame.
void AgwRadio::rawFrame(const AgwFrame& f, double t) {
  Ax25Frame frame;
  if (f.data.size() < 2 || decodeAx25(std::string_view(f.data).substr(1), frame) != Ax25Error::none) return;
  const std::string source = callText(frame.source);
  const std::string dest = callText(frame.dest);
  if ((frame.type == Ax25Type::SABM || frame.type == Ax25Type::SABME) &&
      (dest == registered_ || dest == registeredAlias_)) {
    heardVia_.call = source;
    heardVia_.via.clear();
    for (const Ax25Address& d : frame.digis) heardVia_.via.push_back(callText(d));
  }
  events_->heard(frame, source == registered_, t);
}

void AgwRadio::endLink(Connection c, bool retryOut, double t) {
  std::erase_if(links_, [&](const Link& l) { return l.id == c; });
  events_->linkDown(c, retryOut, t);
}

bool AgwRadio::clearToSend(Connection c) {
  if (state_ != Server::up) return false;
  const Link* l = find(c);
  return !l || !l->up || l->framesOutstanding <= int64_t(kWindowsInHand) * events_->settings().maxframe;
}

double AgwRadio::deadline() const {
  if (state_ != Server::up) return retryAt_;
  double at = kNever;
  for (const Link& l : links_) {
    if (l.framesOutstanding > 0 && !l.asking) at = std::min(at, l.nextAsk);
    if (l.disconnectPending) at = std::min(at, l.drainUntil);
  }
  return at;
}

void AgwRadio::onTime(double t) {
  if (state_ == Server::down) {
    if (t >= retryAt_) dial(t);
    return;
  }
  if (state_ != Server::up) {
    if (t >= retryAt_) lost("does not answer", t);
    return;
  }
  for (Link& l : links_) {
    if (l.framesOutstanding > 0 && !l.asking && t >= l.nextAsk) askOutstanding(l);
    if (l.disconnectPending && t >= l.drainUntil) {
      l.disconnectPending = false;
      frame('d', l.remote, {}, l.local);
    }
  }
  flushOut(t);
}

void AgwRadio::askOutstanding(Link& l) {
  l.asking = true;
  l.framesAtAsk = l.framesSent;
  frame('Y', l.remote, {}, l.local);
}

void AgwRadio::sendData(Link& l, std::string data) {
  frame('D', l.remote, std::move(data), l.local);
  ++l.framesSent;
  ++l.framesOutstanding;
}

Connection AgwRadio::connect(const Path& to, double t) {
  Link l;
  l.id = ++lastId_;
  l.local = registered_;
  l.remote = to.call;
  l.via = to.via;
  links_.push_back(std::move(l));
  if (to.via.empty())
    frame('C', to.call);
  else
    frame('v', to.call, viaField(to.via));
  flushOut(t);
  return lastId_;
}

void AgwRadio::sendUnproto(const Path& to, std::string_view info, double t) {
  if (state_ != Server::up) return;
  if (to.via.empty())
    frame('M', to.call, std::string(info));
  else
    frame('V', to.call, viaField(to.via) + std::string(info));
  flushOut(t);
}

void AgwRadio::sendPacket(Connection c, std::string_view data, double t) {
  Link* l = find(c);
  if (!l || !l->up || l->disconnectPending) return;
  const size_t paclen = size_t(events_->settings().paclen.effective());
  for (size_t at = 0; at < data.size(); at += paclen) sendData(*l, std::string(data.substr(at, paclen)));
  flushOut(t);
}

int AgwRadio::framesOutstanding(Connection c) const {
  const Link* l = find(c);
  return l ? int(l->framesOutstanding) : 0;
}

void AgwRadio::disconnect(Connection c, double t) {
  Link* l = find(c);
  if (!l) {
    events_->linkDown(c, false, t);
    return;
  }
  if (!l->up) {
    // A connect in progress is given up at once.
    frame('d', l->remote);
    flushOut(t);
    endLink(c, false, t);
    return;
  }
  if (l->disconnectAsked) {
    // Asked again: the 'd' goes now if it still waited, and the link ends
    // here; the server's late answer finds no connection. Direwolf itself
    // goes on calling DISC until the station answers or it gives up.
    if (l->disconnectPending) frame('d', l->remote, {}, l->local);
    flushOut(t);
    endLink(c, false, t);
    return;
  }
  l->disconnectAsked = true;
  // What the program wrote before the disconnect is acknowledged before
  // the link ends.
  l->disconnectPending = true;
  l->drainUntil = t + kDrainLimit;
  if (!l->asking) askOutstanding(*l);
  flushOut(t);
}

// The server drops what it holds for the station when asked to disconnect,
// and answers once the station has.
void AgwRadio::hangUp(Connection c, double t) {
  Link* l = find(c);
  if (!l || !l->up || l->disconnectAsked) return disconnect(c, t);
  l->disconnectAsked = true;
  l->disconnectPending = false;
  frame('d', l->remote, {}, l->local);
  flushOut(t);
}

bool AgwRadio::mycallChanged(double t) {
  if (state_ != Server::up) return true;
  frame('x', {}, {}, registered_);
  registered_ = events_->settings().mycall;
  frame('X');
  registerAlias();
  flushOut(t);
  return true;
}

void AgwRadio::myaliasChanged(double t) {
  if (state_ != Server::up) return;
  registerAlias();
  flushOut(t);
}

// MYALIAS is registered as a call of its own, so that Direwolf answers a
// station that connects to it; the one before is given up.
void AgwRadio::registerAlias() {
  const std::string& alias = events_->settings().myalias;
  const std::string wanted = alias == registered_ ? std::string() : alias;
  if (wanted == registeredAlias_) return;
  // An alias that has just become MYCALL stays registered, as MYCALL.
  if (!registeredAlias_.empty() && registeredAlias_ != registered_) frame('x', {}, {}, registeredAlias_);
  registeredAlias_ = wanted;
  if (!wanted.empty()) frame('X', {}, {}, wanted);
}

}  // namespace nodus
