// A channel of the tests' own for the AGWPE server: a station of ours, as
// the KISS radio keeps one, with no device; the tests and the fuzz target
// play the air.
#pragma once
#include <set>
#include <string_view>
#include <vector>

#include "tnc/ax25/ax25_station.h"
#include "tnc/radio/channel.h"
#include "tnc/radio/radio.h"

namespace nodus::test {

// The channel of a station of our own, as the KISS radio keeps it: frames
// heard go to the station, whose frames and its user's links' events come
// back at once.
struct StationChannel final : Channel {
  ChannelUser* user = nullptr;
  Ax25Station station{*parseCall("IW2AAA")};
  std::vector<Ax25Frame> sent;
  TncSettings s;
  void share(ChannelUser* u) override {
    user = u;
    station.setRegistered([u](const Ax25Address& a) { return u->holds(a); });
  }
  bool channelUp() const override { return true; }
  void transmit(const Ax25Frame& f, double t) override {
    sent.push_back(f);
    user->frame(f, encodeAx25(f), true, t);
  }
  const TncSettings& settings() const override { return s; }
  Ax25Handle linkConnect(const Ax25Address& local, const Ax25Address& remote,
                         const std::vector<Ax25Address>& via, double t) override {
    const Ax25Handle h = station.connect(local, remote, via, t);
    users.insert(h);
    flush(t);
    return h;
  }
  void linkDisconnect(Ax25Handle h, double t) override {
    station.disconnect(h, t);
    flush(t);
  }
  void linkSend(Ax25Handle h, std::string_view data, double t) override {
    station.send(h, data, t);
    flush(t);
  }
  void linkBusy(Ax25Handle h, bool busy, double t) override {
    station.setLinkBusy(h, busy);
    flush(t);
  }
  const Ax25Link* link(Ax25Handle h) const override { return station.link(h); }
  // A frame from the air; true when the station took it for a link.
  bool hear(const Ax25Frame& f, double t) {
    user->frame(f, encodeAx25(f), false, t);
    const Ax25Sorted sorted = station.receive(f, t);
    if (sorted == Ax25Sorted::newLink && user->holds(f.dest)) users.insert(station.newest());
    flush(t);
    return sorted == Ax25Sorted::link || sorted == Ax25Sorted::newLink;
  }
  void flush(double t) {
    for (Ax25Frame& f : station.takeFrames()) transmit(f, t);
    for (Ax25StationEvent& e : station.takeEvents())
      if (users.count(e.link)) user->linkEvent(e, t);
  }
  std::set<Ax25Handle> users;  // the user's links; the rest are the TNC's
};

}  // namespace nodus::test
