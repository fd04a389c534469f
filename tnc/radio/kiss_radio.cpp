// The KISS radio: the device (opened again after a loss), KISS frames to and
// from it, the AX.25 link's frames and indications turned into the TNC's
// events, and the TNC's settings followed as commands change them.
#include "tnc/radio/kiss_radio.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <utility>

#include "base/failure.h"
#include "platform/wait_set.h"

namespace nodus {

namespace {
constexpr double kNever = std::numeric_limits<double>::infinity();

std::vector<std::string> calls(const std::vector<Ax25Address>& digis) {
  std::vector<std::string> out;
  for (const Ax25Address& d : digis) out.push_back(callText(d));
  return out;
}

// NODUS_LINK_TRACE names a file that gets a line for each frame, state and
// timer of the link, for the benchmarks' timeline; unset, nothing is traced.
Ax25Trace linkTrace() {
  static std::FILE* const file = [] {
    const char* path = std::getenv("NODUS_LINK_TRACE");
    return path ? std::fopen(path, "we") : nullptr;
  }();
  if (!file) return {};
  return [](const Ax25TraceEvent& e) {
    std::fputs((traceLine(e) + "\n").c_str(), file);
    std::fflush(file);
  };
}

std::string settingsText(long speed) {
  return "com1:" + std::to_string(speed) + ",n,8,1,cs2500,cd0,ds0,rb10000,tb10000";
}
}  // namespace

KissRadio::KissRadio(Device device, std::string where, bool serial, int kissPort)
    : makeDevice_(std::move(device)),
      where_(std::move(where)),
      serial_(serial),
      kissPort_(kissPort),
      station_(Ax25Address{"NOCALL", 0, false}) {
  station_.setTrace(linkTrace());
}

void KissRadio::start(RadioEvents& events, double t) {
  events_ = &events;
  mycallChanged(t);
  dial(t);
}

void KissRadio::dial(double t) {
  const long speed = events_->settings().speed;
  try {
    device_ = makeDevice_();
    device_->open(settingsText(speed));
  } catch (const Failure& f) {
    device_.reset();
    retryAt_ = t + kRetry;
    if (!toldDown_) events_->radioDown("KISS " + where_ + ": " + f.what() + ", trying again every 5 s", t);
    toldDown_ = true;
    return;
  }
  openSpeed_ = speed;
  toldDown_ = false;
  sentTxdelay_ = sentPersist_ = sentSlottime_ = sentTxtail_ = -1;
  station_.setParams(linkParams());
  events_->radioUp(
      "TNC-2 software on KISS " + where_ + ", MYCALL " + events_->settings().mycall + ". ? for help", t);
  try {
    follow(t);
  } catch (const Failure& f) {
    lost(f.what(), t);
  }
}

void KissRadio::lost(const std::string& why, double t) {
  device_.reset();
  station_.reset();
  air_.clear();
  // The other user's links end with the device, as the TNC's do.
  for (Ax25Handle h : std::exchange(userLinks_, {}))
    if (user_) user_->linkEvent({h, {Ax25Indication::Kind::disconnected, {}}, {}}, t);
  decoder_ = KissDecoder();
  retryAt_ = t + kRetry;
  events_->radioDown("KISS " + where_ + ": " + why + ", trying again every 5 s", t);
  toldDown_ = true;
}

void KissRadio::service(double now) {
  if (!device_) return;
  try {
    // The station waits while the TNC is full (RNR), and goes on when told
    // (RR): what the link acknowledged has been handed on.
    const TncSettings& s = events_->settings();
    station_.setBusy(!events_->roomForReceived());
    station_.setAlias(parseCall(s.myalias));
    station_.setConok(s.conok);
    station_.setDigipeat(s.digipeat);
    device_->service();
    std::string bytes;
    while (bytes.size() < kReadPerPass && device_->bytesWaiting() > 0) bytes += char(device_->readByte());
    more_ = bytes.size() == kReadPerPass;
    for (const KissFrame& f : decoder_.feed(bytes))
      if (f.command == kiss::kData && f.port == kissPort_) heard(f.payload, now);
    follow(now);
  } catch (const Failure& f) {
    lost(f.what(), now);
    return;
  }
  flush(now);
}

void KissRadio::heard(const std::string& bytes, double t) {
  Ax25Frame f;
  if (decodeAx25(bytes, f, [&](const Ax25Frame& a) { return station_.extendedFor(a); }) != Ax25Error::none) {
    ++malformed_;
    return;
  }
  events_->heard(f, false, t);
  if (user_) user_->frame(f, bytes, false, t);
  // Frame by frame, so that a pass's worth of frames read from the device
  // never takes more than the TNC has room for.
  station_.setBusy(!events_->roomForReceived());
  // A call is taken while the TNC has a stream for it; what the frame did is
  // told at once, so that the next frame finds the TNC as it now stands.
  station_.setMostLinks(int(station_.links()) + (events_->takesCall() ? 1 : 0));
  if (station_.receive(f, t) == Ax25Sorted::newLink && user_ && user_->holds(f.dest))
    userLinks_.insert(station_.newest());
  flush(t);
}

// The station's frames, as one transmission: at once, for the link's
// window and the acknowledgements coming back at the channel's pace hold it
// to what the channel carries. Never behind a UI frame waiting: there the
// link's timers would run for frames not yet sent, and its polls and
// repeats pile up behind, each a whole window's air time, until it gives up.
void KissRadio::transmit(std::vector<Ax25Frame> frames, double t) {
  if (frames.empty()) return;
  air_.sent(frames, t);
  handOver(frames, t);
}

// The UI frames whose turn on the channel has come.
void KissRadio::release(double t) {
  while (device_) {
    std::optional<std::vector<Ax25Frame>> frames = air_.take(t);
    if (!frames) return;
    handOver(*frames, t);
  }
}

// Frames to the device, shown as our own.
void KissRadio::handOver(const std::vector<Ax25Frame>& frames, double t) {
  std::string out;
  for (const Ax25Frame& f : frames) {
    events_->heard(f, true, t);
    const std::string bytes = encodeAx25(f);
    if (user_) user_->frame(f, bytes, true, t);
    out += kissEncode(kissPort_, kiss::kData, bytes);
  }
  // A frame the device would not take now is lost as on the air, and the
  // link sends it again: the program never waits for a device that does
  // not read.
  if (!device_ || !device_->writable()) return;
  try {
    device_->write(out);
  } catch (const Failure& e) {
    lost(e.what(), t);
  }
}

void KissRadio::sendUnproto(const Path& to, std::string_view info, double t) {
  std::optional<Ax25Address> dest = parseCall(to.call);
  if (!dest || !device_) return;
  Ax25Frame ui;
  ui.dest = *dest;
  ui.source = station_.mycall();
  for (const std::string& d : to.via)
    if (std::optional<Ax25Address> a = parseCall(d)) ui.digis.push_back(*a);
  ui.type = Ax25Type::UI;
  ui.info = info;
  // A UI frame waits for the channel to have carried what went before.
  air_.add({std::move(ui)});
  release(t);
}

void KissRadio::sendPacket(Connection c, std::string_view data, double t) {
  station_.send(c, data, t);
  flush(t);
}

// The settings the TNC's commands may have changed since the last look.
void KissRadio::follow(double t) {
  const TncSettings& s = events_->settings();
  station_.setParams(linkParams());
  air_.setTiming(airTiming());
  if (serial_ && s.speed != openSpeed_) {
    device_->open(settingsText(s.speed));
    openSpeed_ = s.speed;
    sentTxdelay_ = -1;
  }
  if (s.txdelay == sentTxdelay_ && s.persist == sentPersist_ && s.slottime == sentSlottime_ &&
      s.axhang == sentTxtail_)
    return;
  sentTxdelay_ = s.txdelay;
  sentPersist_ = s.persist;
  sentSlottime_ = s.slottime;
  sentTxtail_ = s.axhang;
  std::string out = kissEncode(kissPort_, kiss::kTxDelay, std::string(1, char(s.txdelay)));
  out += kissEncode(kissPort_, kiss::kPersistence, std::string(1, char(s.persist)));
  out += kissEncode(kissPort_, kiss::kSlotTime, std::string(1, char(s.slottime)));
  out += kissEncode(kissPort_, kiss::kTxTail, std::string(1, char(s.axhang)));
  device_->write(out);
  (void)t;
}

void KissRadio::flush(double t) {
  transmit(station_.takeFrames(), t);
  // The call was answered DM; the TNC tells the operator as it sees fit.
  for (const Ax25Frame& f : station_.takeRefused())
    events_->callRefused({callText(f.source), calls(f.digis)}, t);
  for (Ax25StationEvent& e : station_.takeEvents()) {
    const Ax25Indication& i = e.indication;
    if (userLinks_.count(e.link)) {
      const bool ends = i.kind != Ax25Indication::Kind::connected && i.kind != Ax25Indication::Kind::data &&
                        i.kind != Ax25Indication::Kind::frmr;
      if (ends) userLinks_.erase(e.link);
      if (user_) user_->linkEvent(e, t);
      continue;
    }
    switch (i.kind) {
      case Ax25Indication::Kind::connected:
        events_->linkUp(e.link, {i.text, calls(e.path)}, t);
        break;
      case Ax25Indication::Kind::disconnected:
        events_->linkDown(e.link, false, t);
        break;
      case Ax25Indication::Kind::retryExceeded:
        events_->linkDown(e.link, true, t);
        break;
      case Ax25Indication::Kind::refused:
        events_->note(e.link, "*** " + i.text + " busy\r", t);
        events_->linkDown(e.link, false, t);
        break;
      case Ax25Indication::Kind::data:
        events_->received(e.link, i.text, t);
        break;
      case Ax25Indication::Kind::frmr:
        events_->note(e.link, i.text + "\r", t);
        break;
    }
  }
}

double KissRadio::deadline() const {
  double d = std::min(station_.nextDeadline(), air_.nextAt());
  if (!device_) d = std::min(d, retryAt_);
  return d;
}

void KissRadio::onTime(double t) {
  if (!device_) {
    if (t >= retryAt_) dial(t);
    return;
  }
  station_.tick(t);
  release(t);
  flush(t);
}

void KissRadio::addWaits(WaitSet& w) {
  if (!device_) return;
  device_->addWaits(w);
  if (more_) w.wakeAt(0);
}

bool KissRadio::mycallChanged(double t) {
  std::optional<Ax25Address> me = parseCall(events_->settings().mycall);
  if (!me) return false;
  station_.setMycall(*me);
  (void)t;
  return true;
}

Connection KissRadio::connect(const Path& to, double t) {
  std::optional<Ax25Address> remote = parseCall(to.call);
  std::vector<Ax25Address> via;
  for (const std::string& d : to.via)
    if (std::optional<Ax25Address> a = parseCall(d)) via.push_back(*a);
  if (!remote || !device_) return kNoConnection;
  station_.setParams(linkParams());
  const Connection c = station_.connect(*remote, via, t);
  flush(t);
  return c;
}

void KissRadio::disconnect(Connection c, double t) {
  if (!station_.link(c)) {
    events_->linkDown(c, false, t);
    return;
  }
  station_.disconnect(c, t);
  flush(t);
}

void KissRadio::hangUp(Connection c, double t) {
  if (!station_.link(c)) {
    events_->linkDown(c, false, t);
    return;
  }
  station_.hangUp(c, t);
  flush(t);
}

size_t KissRadio::dropUnsent(Connection c) { return station_.dropQueued(c); }

bool KissRadio::clearToSend(Connection c) {
  const TncSettings& s = events_->settings();
  // Unconnected, the program waits while a UI frame waits for the channel;
  // connected, for its link's room alone, as a beacon waiting holds no link.
  const Ax25Link* link = station_.link(c);
  if (!link) return air_.waiting() == 0;
  return link->bytesOutstanding() < kWindowsInHand * size_t(link->window()) * size_t(s.paclen.effective());
}

int KissRadio::framesOutstanding(Connection c) const {
  const Ax25Link* link = station_.link(c);
  return link ? link->framesOutstanding() : 0;
}

void KissRadio::share(ChannelUser* user) {
  user_ = user;
  if (user)
    station_.setRegistered([user](const Ax25Address& call) { return user->holds(call); });
  else
    station_.setRegistered({});
}

Ax25Handle KissRadio::linkConnect(const Ax25Address& local, const Ax25Address& remote,
                                  const std::vector<Ax25Address>& via, double t) {
  if (!device_) return 0;
  station_.setParams(linkParams());
  const Ax25Handle h = station_.connect(local, remote, via, t);
  userLinks_.insert(h);
  flush(t);
  return h;
}

void KissRadio::linkDisconnect(Ax25Handle h, double t) {
  station_.disconnect(h, t);
  flush(t);
}

void KissRadio::linkSend(Ax25Handle h, std::string_view data, double t) {
  station_.send(h, data, t);
  flush(t);
}

void KissRadio::linkBusy(Ax25Handle h, bool busy, double t) {
  station_.setLinkBusy(h, busy);
  flush(t);
}

Ax25LinkParams KissRadio::linkParams() const {
  const TncSettings& s = events_->settings();
  Ax25LinkParams p;
  p.window = std::clamp(s.maxframe, 1, 7);
  p.extendedWindow = std::clamp(s.emaxframe, 0, 63);
  p.paclen = size_t(s.paclen.effective());
  p.frack = std::max(1, s.frack);
  p.retries = std::max(0, s.retry);
  p.respTime = s.resptime * 0.1;
  p.check = s.check > 0 ? s.check * 10.0 : kNever;
  p.airRate = s.hbaud;
  p.keyUp = keyUpTime(airTiming());
  return p;
}

AirTiming KissRadio::airTiming() const {
  const TncSettings& s = events_->settings();
  return {s.hbaud, s.txdelay, s.persist, s.slottime, s.axhang};
}

}  // namespace nodus
