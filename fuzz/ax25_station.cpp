// Fuzz target: an AX.25 station called by three stations, each on a link of
// its own, fed their numbered I frames with N(S) of the fuzzer's choosing,
// their S frames, calls and DISCs, frames of any kind from other calls (to
// MYCALL, to MYALIAS, to others, through digipeaters), the owner's data for
// each link and the passing of time, every frame through the codec. Checks
// that no byte of one link reaches another: a station's data arrives on its
// own link's handle alone, its numbered frames in order, each once, and what
// the owner gives a link goes out to that link's station alone.
#include "tnc/ax25/ax25_station.h"

#include <array>
#include <cmath>
#include <map>
#include <string>

#include "tnc/ax25/ax25_frame.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

const Ax25Address kMe = *parseCall("IW2AAA");
const Ax25Address kAlias = *parseCall("IW2DIG");
const std::array<Ax25Address, 3> kPeers = {*parseCall("IK0AAA"), *parseCall("IK0BBB"), *parseCall("IK0CCC")};
// Other calls, the peers' own among them with another SSID.
const std::array<Ax25Address, 4> kOthers = {*parseCall("IZ9CCC-7"), *parseCall("IK0AAA-1"),
                                            *parseCall("IK0BBB-15"), *parseCall("N0CALL")};
// The I field of a peer's numbered frame: this byte, the peer and its N(S).
constexpr char kNumbered = 'P';
// What the owner sends on peer i's link: this byte plus i, repeated.
constexpr char kOwnerByte = 'a';

int peerOf(const Ax25Address& a) {
  for (size_t i = 0; i < kPeers.size(); ++i)
    if (sameStation(a, kPeers[i])) return int(i);
  return -1;
}

// What peer i's link must hand the owner next, while known.
struct Order {
  bool known = false;
  int next = 0;
};

struct Rig {
  Ax25Station station{kMe};
  double now = 0;
  std::map<Ax25Handle, int> peerOfLink;  // -1 for another station's link
  std::array<Ax25Handle, 3> linkOf{};
  std::array<Order, 3> order{};
  std::array<int, 3> ackNr{};  // one past the last N(S) we sent each peer

  int modulo(int peer) const {
    const Ax25Link* l = station.link(linkOf[size_t(peer)]);
    return l && l->extended() ? 128 : 8;
  }

  // A frame from the air, as the radio takes it.
  void hear(const Ax25Frame& f) {
    Ax25Frame back;
    if (decodeAx25(encodeAx25(f), back, [&](const Ax25Frame& a) { return station.extendedFor(a); }) !=
        Ax25Error::none)
      return;
    station.receive(back, now);
    check();
  }

  void check() {
    for (const Ax25Frame& f : station.takeFrames()) {
      const int to = peerOf(f.dest);
      // Ours, not a frame digipeated for others.
      const bool ours = sameStation(f.source, kMe) || sameStation(f.source, kAlias);
      if (f.type == Ax25Type::I && ours) {
        for (char c : f.info) {
          const int owner = c - kOwnerByte;
          if (owner >= 0 && owner < 3 && owner != to) broken("the owner's data for one link went to another");
        }
        if (to >= 0) ackNr[size_t(to)] = (f.ns + 1) % (f.extended ? 128 : 8);
      }
      // Our UA starts the peer's sequence afresh; one we repeat for others
      // does not.
      if (f.type == Ax25Type::UA && ours && to >= 0 && station.link(linkOf[size_t(to)]))
        order[size_t(to)] = {true, 0};
    }
    for (const Ax25StationEvent& e : station.takeEvents()) {
      const Ax25Indication& i = e.indication;
      if (i.kind == Ax25Indication::Kind::connected) {
        const int p = peerOf(*parseCall(i.text));
        peerOfLink[e.link] = p;
        if (p >= 0) {
          linkOf[size_t(p)] = e.link;
          order[size_t(p)] = {true, 0};
          ackNr[size_t(p)] = 0;
        }
        continue;
      }
      // A link that never came up tells at most of the FRMR it answered with.
      auto known = peerOfLink.find(e.link);
      if (known == peerOfLink.end()) {
        if (i.kind == Ax25Indication::Kind::data) broken("data from a link that never came up");
        continue;
      }
      const int p = known->second;
      if (i.kind != Ax25Indication::Kind::data) {
        if (i.kind != Ax25Indication::Kind::frmr && p >= 0) order[size_t(p)].known = false;
        continue;
      }
      const bool numbered = !i.text.empty() && i.text[0] == kNumbered;
      if (p < 0) {
        if (numbered) broken("a station's data reached another station's link");
        continue;
      }
      if (i.text.size() != 3 || !numbered || i.text[1] != char(p))
        broken("a station's data reached another station's link");
      Order& o = order[size_t(p)];
      if (!o.known) continue;
      if (uint8_t(i.text[2]) != o.next) broken("a station's frames reached the owner out of order, or twice");
      o.next = (o.next + 1) % modulo(p);
    }
  }
};

Ax25Frame fromPeer(int p, Ax25Type type) {
  Ax25Frame f;
  f.source = kPeers[size_t(p)];
  f.dest = kMe;
  f.type = type;
  return f;
}

// A frame of another call: any destination, digipeaters repeated or not,
// and the control field of the fuzzer's choosing.
Ax25Frame fromOther(Input& in) {
  const uint8_t sel = in.byte();
  static constexpr Ax25Type kTypes[] = {Ax25Type::I,    Ax25Type::RR,   Ax25Type::RNR,   Ax25Type::REJ,
                                        Ax25Type::SREJ, Ax25Type::SABM, Ax25Type::SABME, Ax25Type::UA,
                                        Ax25Type::DISC, Ax25Type::DM,   Ax25Type::FRMR,  Ax25Type::UI,
                                        Ax25Type::XID,  Ax25Type::TEST};
  Ax25Frame f;
  f.source = kOthers[sel % kOthers.size()];
  const Ax25Address dests[] = {kMe, kAlias, kPeers[0], kOthers[0]};
  f.dest = dests[(sel >> 2) % 4];
  for (int i = 0; i < ((sel >> 4) & 3); ++i) {
    const Ax25Address digis[] = {kMe, kAlias, *parseCall("IR0DIG")};
    Ax25Address d = digis[in.byte() % 3];
    d.flag = (sel & 0x40) != 0;
    f.digis.push_back(d);
  }
  const uint8_t t = in.byte();
  f.type = kTypes[t % 14];
  f.command = (t & 0x80) != 0;
  f.pf = (t & 0x40) != 0;
  f.ns = in.byte() % 8;
  f.nr = in.byte() % 8;
  if (f.type == Ax25Type::I || f.type == Ax25Type::UI || f.type == Ax25Type::TEST)
    f.info = "S" + std::string(in.byte() % 8, char(kOwnerByte + in.byte() % 3));
  return f;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Rig r;
  const uint8_t setup = in.byte();
  Ax25LinkParams params;
  params.window = 1 + setup % 7;
  params.extendedWindow = (setup & 8) ? 0 : 32;
  params.paclen = 1 + in.byte();
  r.station.setParams(params);
  r.station.setAlias(kAlias);
  r.station.setMostLinks(3 + (setup >> 6));
  // The three stations call, with SABME or SABM.
  for (int p = 0; p < 3; ++p) {
    Ax25Frame call = fromPeer(p, (setup >> (4 + p % 2)) & 1 ? Ax25Type::SABME : Ax25Type::SABM);
    call.pf = true;
    r.hear(call);
  }
  for (int ops = 0; in.remaining() > 0 && ops < 2000; ++ops) {
    const uint8_t op = in.byte();
    const int p = (op >> 4) % 3;
    switch (op % 9) {
      case 0: {
        Ax25Frame f = fromPeer(p, Ax25Type::I);
        f.extended = r.modulo(p) == 128;
        f.ns = in.byte() % r.modulo(p);
        f.nr = r.ackNr[size_t(p)];
        f.pf = (op & 0x80) != 0;
        f.info = {kNumbered, char(p), char(f.ns)};
        r.hear(f);
        break;
      }
      case 1: {
        static constexpr Ax25Type kS[] = {Ax25Type::RR, Ax25Type::RNR, Ax25Type::REJ, Ax25Type::SREJ};
        const uint8_t sel = in.byte();
        Ax25Frame f = fromPeer(p, kS[sel % 4]);
        f.extended = r.modulo(p) == 128;
        f.nr = (sel & 4) ? r.ackNr[size_t(p)] : (sel >> 3) % r.modulo(p);
        f.command = (op & 0x80) != 0;
        f.pf = (sel & 0x80) != 0;
        r.hear(f);
        break;
      }
      case 2:
        r.hear(fromOther(in));
        break;
      case 3: {
        const size_t n = 1 + in.byte() % 200;
        r.station.send(r.linkOf[size_t(p)], std::string(n, char(kOwnerByte + p)), r.now);
        r.check();
        break;
      }
      case 4:
        r.now += in.byte() * 0.05;
        r.station.tick(r.now);
        r.check();
        break;
      case 5:
        if (std::isfinite(r.station.nextDeadline())) r.now = std::max(r.now, r.station.nextDeadline());
        r.station.tick(r.now);
        r.check();
        break;
      case 6: {
        Ax25Frame f = fromPeer(p, (op & 0x80) ? Ax25Type::SABME : Ax25Type::SABM);
        f.pf = true;
        r.hear(f);
        break;
      }
      case 7: {
        Ax25Frame f = fromPeer(p, Ax25Type::DISC);
        f.pf = true;
        r.hear(f);
        break;
      }
      case 8:
        if (op & 0x80)
          r.station.setBusy((op & 0x40) != 0);
        else
          r.station.disconnect(r.linkOf[size_t(p)], r.now);
        r.check();
        break;
    }
  }
  return 0;
}
