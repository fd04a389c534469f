// The station's sorting of frames heard, its links found by their two calls,
// the digipeater, and the DM for calls and commands no link takes.
#include "tnc/ax25/ax25_station.h"

#include <algorithm>
#include <limits>
#include <utility>

namespace nodus {

// Holds the links in one vector and passes each request or received frame to the one it concerns,
// then has collect() move what the links produced into the station's own queues and erase those
// that ended. The owner drains these queues with the take functions. A received frame is tried in
// a fixed order: digipeaters still to repeat it, an existing link, a new call, and last a DM
// answer. Since collect() may erase from the vector, a Held pointer or reference is not to be used
// after it.
Ax25Station::Ax25Station(Ax25Address mycall) : mycall_(std::move(mycall)) {}

bool Ax25Station::answersTo(const Ax25Address& call) const {
  return sameStation(call, mycall_) || (alias_ && sameStation(call, *alias_));
}

void Ax25Station::setParams(const Ax25LinkParams& params) {
  params_ = params;
  for (Held& h : links_) h.link->setParams(params);
}

void Ax25Station::setBusy(bool busy) {
  busy_ = busy;
  // A link stays busy while either reason holds: clearing the station's busy leaves a link with
  // ownerBusy set still refusing.
  for (Held& h : links_) h.link->setBusy(busy || h.ownerBusy);
  collect();
}

void Ax25Station::setLinkBusy(Ax25Handle h, bool busy) {
  Held* held = find(h);
  if (!held || held->ownerBusy == busy) return;
  held->ownerBusy = busy;
  held->link->setBusy(busy_ || busy);
  collect();
}

void Ax25Station::setTrace(Ax25Trace trace) {
  trace_ = std::move(trace);
  for (Held& h : links_) h.link->setTrace(trace_);
}

Ax25Station::Held* Ax25Station::find(Ax25Handle h) {
  for (Held& held : links_)
    if (held.handle == h) return &held;
  return nullptr;
}

const Ax25Link* Ax25Station::link(Ax25Handle h) const {
  for (const Held& held : links_)
    if (held.handle == h) return held.link.get();
  return nullptr;
}

// Matches both addresses and not the frame type, so a SABM repeated by a station already linked
// reaches its link instead of making a second one.
Ax25Station::Held* Ax25Station::linkFor(const Ax25Frame& f) {
  for (Held& h : links_)
    if (sameStation(h.link->remote(), f.source) && sameStation(h.link->mycall(), f.dest)) return &h;
  return nullptr;
}

// The new link is still in the disconnected state, so connect() or receive() must reach it before
// collect() runs, or it would be erased. The reference lasts only until links_ changes.
Ax25Station::Held& Ax25Station::add(const Ax25Address& local) {
  Ax25Address me = local;
  // The address may be copied straight from a received frame's destination, flag included.
  me.flag = false;
  auto link = std::make_unique<Ax25Link>(me, params_);
  link->setTrace(trace_);
  link->setBusy(busy_);
  // Incremented before use, so the first handle is 1 and 0 stays free to mean none.
  links_.push_back({++lastHandle_, std::move(link)});
  return links_.back();
}

Ax25Handle Ax25Station::connect(const Ax25Address& remote, const std::vector<Ax25Address>& via, double now) {
  return connect(mycall_, remote, via, now);
}

Ax25Handle Ax25Station::connect(const Ax25Address& local, const Ax25Address& remote,
                                const std::vector<Ax25Address>& via, double now) {
  Held& h = add(local);
  // Copied now because collect() may erase or move the entry h refers to.
  const Ax25Handle handle = h.handle;
  h.link->connect(remote, via, now);
  collect();
  return handle;
}

void Ax25Station::disconnect(Ax25Handle h, double now) {
  if (Held* held = find(h)) held->link->disconnect(now);
  collect();
}

void Ax25Station::hangUp(Ax25Handle h, double now) {
  if (Held* held = find(h)) held->link->hangUp(now);
  collect();
}

size_t Ax25Station::dropQueued(Ax25Handle h) {
  Held* held = find(h);
  return held ? held->link->dropQueued() : 0;
}

void Ax25Station::send(Ax25Handle h, std::string_view bytes, double now) {
  if (Held* held = find(h)) held->link->send(bytes, now);
  collect();
}

Ax25Sorted Ax25Station::receive(const Ax25Frame& f, double now) {
  auto next = std::find_if(f.digis.begin(), f.digis.end(), [](const Ax25Address& d) { return !d.flag; });
  // A frame with a digipeater still to repeat it stops here, even if its destination is our call.
  if (next != f.digis.end()) return digipeat(f) ? Ax25Sorted::digipeated : Ax25Sorted::notYet;
  // A link's frames are its own, whatever call it was made from.
  if (Held* h = linkFor(f)) {
    h->link->receive(f, now);
    collect();
    return Ax25Sorted::link;
  }
  // Tested first because calling an empty std::function throws.
  const bool registered = registered_ && registered_(f.dest);
  if (!registered && !answersTo(f.dest)) return Ax25Sorted::monitor;
  if (f.type == Ax25Type::SABM || f.type == Ax25Type::SABME) {
    if (!registered && !conok_) {
      answer(f, Ax25Type::DM);
      refused_.push_back(f);
      return Ax25Sorted::refused;
    }
    // The limit counts our own connects too: with mostLinks_ at 1 and one outgoing link up, a
    // station's call is answered as busy.
    if (!registered && !takesCall()) {
      if (asksForAnswer(f)) answer(f, Ax25Type::DM);
      refused_.push_back(f);
      return Ax25Sorted::busy;
    }
    add(f.dest).link->receive(f, now);
    collect();
    return Ax25Sorted::newLink;
  }
  if (!asksForAnswer(f)) return Ax25Sorted::monitor;
  answer(f, Ax25Type::DM);
  return Ax25Sorted::answered;
}

// DIGIPEAT ON: a frame whose next digipeater is MYCALL or MYALIAS goes out
// again with that digipeater marked as repeated.
bool Ax25Station::digipeat(const Ax25Frame& f) {
  // The caller has already found an unrepeated digipeater, so next can be dereferenced without a
  // check against end().
  auto next = std::find_if(f.digis.begin(), f.digis.end(), [](const Ax25Address& d) { return !d.flag; });
  if (!digipeat_ || !answersTo(*next)) return false;
  Ax25Frame repeated = f;
  repeated.digis[size_t(next - f.digis.begin())].flag = true;
  out_.push_back(std::move(repeated));
  return true;
}

void Ax25Station::answer(const Ax25Frame& f, Ax25Type type) { out_.push_back(answerTo(f, type)); }

void Ax25Station::tick(double now) {
  for (Held& h : links_) h.link->tick(now);
  collect();
}

double Ax25Station::nextDeadline() const {
  double d = std::numeric_limits<double>::infinity();
  for (const Held& h : links_) d = std::min(d, h.link->nextDeadline());
  return d;
}

bool Ax25Station::extendedFor(const Ax25Frame& f) const {
  return std::any_of(links_.begin(), links_.end(), [&](const Held& h) { return h.link->extendedFor(f); });
}

// The links' output moves to the station's; a link that has ended goes.
void Ax25Station::collect() {
  for (Held& h : links_) {
    for (Ax25Frame& f : h.link->takeFrames()) out_.push_back(std::move(f));
    for (Ax25Indication& i : h.link->takeIndications()) {
      std::vector<Ax25Address> path;
      // The path is copied into the event because the link may be gone by the time the owner reads
      // it.
      if (i.kind == Ax25Indication::Kind::connected) path = h.link->path();
      events_.push_back({h.handle, std::move(i), std::move(path)});
    }
  }
  // Erased only after the loop, so that a link's last frames and its closing indication still get
  // out under its handle.
  std::erase_if(links_, [](const Held& h) { return h.link->state() == Ax25LinkState::disconnected; });
}

std::vector<Ax25Frame> Ax25Station::takeFrames() { return std::exchange(out_, {}); }

std::vector<Ax25StationEvent> Ax25Station::takeEvents() { return std::exchange(events_, {}); }

std::vector<Ax25Frame> Ax25Station::takeRefused() { return std::exchange(refused_, {}); }

void Ax25Station::reset() {
  // No DISC and no indication results. lastHandle_ is kept, so a handle from before the reset does
  // not name a later link.
  links_.clear();
  out_.clear();
  events_.clear();
  refused_.clear();
}

}  // namespace nodus
