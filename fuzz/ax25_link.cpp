// Fuzz target: frames from the air (address, control and I field, or any
// bytes at all) and the owner's requests and the passing of time, fed to the
// AX.25 data link; and the station's I frames with N(S) of the fuzzer's
// choosing and its S frames, so that gaps, kept frames and SREJ both ways
// are reached. Checks that what the link sends is a well-formed frame of its
// own within the window and PACLEN, modulo 8 or 128, that no single event
// makes it send without end, that the station's numbered frames reach the
// owner in order, each once, and that once the air falls silent it gives up
// and goes quiet.
#include "tnc/ax25/ax25_link.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "tnc/ax25/ax25_frame.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

const Ax25Address kMe = *parseCall("IW2AAA");
const Ax25Address kPeer = *parseCall("IK0BBB");
const Ax25Address kStranger = *parseCall("IZ9CCC-7");
// The I field of a numbered frame of the station: this byte and its N(S).
constexpr char kNumbered = char(0xA5);

// What the owner must get of the station's numbered frames: the next N(S)
// in order, while no other I frame came since the link (re)started.
struct Order {
  bool known = false;
  int next = 0;
};

// `widest`: the widest window the link has had. Frames sent under it stay
// outstanding when an XID narrows the window, and a REJ sends them all again.
size_t checkSent(Ax25Link& link, Order& order, int& widest) {
  const std::vector<Ax25Frame> frames = link.takeFrames();
  widest = std::max(widest, link.window());
  // A window, the SREJs for a gap, and a few more.
  if (frames.size() > size_t(widest) + 16)
    broken("one event sent " + std::to_string(frames.size()) + " frames");
  const bool up = link.state() == Ax25LinkState::connected || link.state() == Ax25LinkState::recovering;
  if (!up) order.known = false;
  for (const Ax25Frame& f : frames) {
    if (!sameStation(f.source, kMe)) broken("a frame not from our call");
    if (f.info.size() > link.params().paclen && f.type == Ax25Type::I) broken("an I field beyond PACLEN");
    Ax25Frame back;
    if (decodeAx25(encodeAx25(f), back, [&](const Ax25Frame&) { return f.extended; }) != Ax25Error::none)
      broken("a frame sent that is malformed");
    // Only I and S frames have a control field of the modulo's size.
    const bool sequenced = f.type == Ax25Type::I || f.type == Ax25Type::RR || f.type == Ax25Type::RNR ||
                           f.type == Ax25Type::REJ || f.type == Ax25Type::SREJ;
    if (sequenced && f.extended != link.extended()) broken("a frame sent in the other modulo");
    if (back.type != f.type || back.ns != f.ns || back.nr != f.nr || back.info != f.info)
      broken("a frame sent does not survive the codec");
    // Our UA starts the sequence afresh.
    if (f.type == Ax25Type::UA && up) order = {true, 0};
  }
  for (const Ax25Indication& i : link.takeIndications()) {
    if (i.kind == Ax25Indication::Kind::connected) order = {true, 0};
    if (i.kind != Ax25Indication::Kind::data || !order.known) continue;
    if (i.text.size() != 2 || i.text[0] != kNumbered || uint8_t(i.text[1]) != order.next)
      broken("the station's frames reached the owner out of order, or twice");
    order.next = (order.next + 1) % (link.extended() ? 128 : 8);
  }
  return frames.size();
}

// A frame of the station's link as it would send it, through the codec.
void fromStation(Ax25Link& link, Ax25Frame f, double now) {
  f.dest = kMe;
  f.source = kPeer;
  f.extended = link.extended();
  const int modulo = link.extended() ? 128 : 8;
  f.ns %= modulo;
  f.nr %= modulo;
  Ax25Frame back;
  if (decodeAx25(encodeAx25(f), back, [&](const Ax25Frame& a) { return link.extendedFor(a); }) ==
      Ax25Error::none)
    link.receive(back, now);
}

std::string buildFrame(Input& in) {
  const uint8_t sel = in.byte();
  Ax25Frame f;
  f.dest = (sel & 0x20) ? kStranger : kMe;
  f.source = (sel & 1) ? kStranger : kPeer;
  f.command = (sel & 2) != 0;
  for (int i = 0; i < ((sel >> 2) & 3); ++i) {
    Ax25Address d = *parseCall("DIGI-" + std::to_string(i + 1));
    d.flag = (sel & 0x10) != 0;
    f.digis.push_back(d);
  }
  std::string wire = encodeAx25(f);
  // Replace the control byte (and the PID of UI) with the fuzzer's own, and
  // perhaps a second one, as modulo 128 has. Only I and UI frames carry a
  // PID: a SABM, UA or RR with one is too long and would never be taken;
  // 0x80 adds it to any frame, to try that too.
  wire.resize(7 * (2 + f.digis.size()));
  const uint8_t control = in.byte();
  wire += char(control);
  if (sel & 0x40) wire += char(in.byte());
  const bool numbered = (control & 1) == 0, ui = (control & ~0x10) == 0x03;
  if (numbered || ui || (sel & 0x80)) wire += char(kAx25NoLayer3);
  const size_t info = in.byte() % 80;
  for (size_t i = 0; i < info; ++i) wire += char(in.byte());
  return wire;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  Ax25LinkParams params;
  const uint8_t p = in.byte();
  params.window = 1 + p % 7;
  params.retries = 1 + (p >> 3) % 10;
  params.paclen = 1 + in.byte();
  params.extendedWindow = in.byte() % 64;  // 0: a station of 2.0
  Ax25Link link(kMe, params);
  const Ax25ExtendedFor extended = [&](const Ax25Frame& a) { return link.extendedFor(a); };
  double now = 0;
  Order order;
  int widest = 0;
  // Frames of the fuzzer's own bytes: an I frame among them may carry
  // anything, and the order is no longer known until the link restarts.
  const auto heard = [&](const Ax25Frame& f) {
    if (f.type == Ax25Type::I) order.known = false;
    link.receive(f, now);
  };
  for (int ops = 0; in.remaining() > 0 && ops < 2000; ++ops) {
    const uint8_t op = in.byte();
    switch (op % 10) {
      case 0: {
        std::string raw;
        for (size_t n = in.byte(); n > 0; --n) raw += char(in.byte());
        Ax25Frame f;
        if (decodeAx25(raw, f, extended) == Ax25Error::none) heard(f);
        break;
      }
      case 1: {
        Ax25Frame f;
        if (decodeAx25(buildFrame(in), f, extended) == Ax25Error::none) heard(f);
        break;
      }
      case 2:
        now += in.byte() * 0.05;
        link.tick(now);
        break;
      case 3:
        if (std::isfinite(link.nextDeadline())) now = std::max(now, link.nextDeadline());
        link.tick(now);
        break;
      case 4:
        link.connect(kPeer, (op & 8) ? std::vector<Ax25Address>{kStranger} : std::vector<Ax25Address>{}, now);
        break;
      case 5:
        link.disconnect(now);
        break;
      case 6:
        link.send(std::string(in.byte() * 4u, 'x'), now);
        break;
      case 7:
        link.setBusy(op & 8);
        break;
      case 8: {
        // A numbered I frame of the station, P from the op.
        Ax25Frame f;
        f.type = Ax25Type::I;
        f.command = true;
        f.pf = (op & 0x10) != 0;
        f.ns = in.byte();
        f.nr = in.byte();
        f.info = {kNumbered, char(f.ns % (link.extended() ? 128 : 8))};
        fromStation(link, f, now);
        break;
      }
      case 9: {
        // RR, RNR, REJ or SREJ of the station, command or response.
        static constexpr Ax25Type kTypes[] = {Ax25Type::RR, Ax25Type::RNR, Ax25Type::REJ, Ax25Type::SREJ};
        Ax25Frame f;
        const uint8_t sel = in.byte();
        f.type = kTypes[sel % 4];
        f.nr = sel >> 2;
        f.pf = (op & 0x10) != 0;
        f.command = (op & 0x20) != 0;
        fromStation(link, f, now);
        break;
      }
    }
    checkSent(link, order, widest);
  }
  // The air falls silent: every timer must run out in a bounded number of
  // steps and leave the link disconnected.
  link.setBusy(false);
  checkSent(link, order, widest);
  size_t sent = 0;
  for (int step = 0; step < 1000 && std::isfinite(link.nextDeadline()); ++step) {
    now = std::max(now, link.nextDeadline());
    link.tick(now);
    sent += checkSent(link, order, widest);
  }
  if (std::isfinite(link.nextDeadline())) broken("a timer still runs after the air fell silent");
  if (link.state() != Ax25LinkState::disconnected) broken("still not disconnected after the air fell silent");
  if (sent > size_t(3 * (params.retries + 2) + 16))
    broken("sent " + std::to_string(sent) + " frames into silence");
  return 0;
}
