// Fuzz target: a radio side feeding the software TNC, AGWPE frames from a
// server on loopback (raw frames among them) or KISS frames from a device,
// said over and over as a flood. The input's first byte chooses the side and
// the TNC's monitor and digipeater (MONITOR ON with its options, DIGIPEAT
// and MYALIAS, so that frames for us as a digipeater go out again), its
// second how much the program reads at each look. Checks beside crashes that
// the program's queue never holds more than its size and that memory stays
// bounded whatever comes, however slowly the program reads.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/link/agw_codec.h"
#include "test_platform.h"
#include "tnc/radio/agw_radio.h"
#include "tnc/radio/kiss_radio.h"
#include "tnc/tnc2/software_tnc.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";
constexpr size_t kFlood = size_t(1) << 20;
// What the TNC, its radio and their buffers may hold together.
constexpr size_t kHeapBound = size_t(384) << 10;

// The first byte: bit 0 AGWPE, bit 1 MONITOR ON, bits 2-4 MALL, MCOM and
// MSTAMP with HEADERLN, bit 5 DIGIPEAT ON with MYALIAS, bit 6 MRPT OFF,
// bit 7 the program asks MHEARD at each look.
struct Choice : TncOptions {
  bool asks = false;
};

Choice options(uint8_t choice) {
  Choice o;
  o.asks = choice & 0x80;
  o.pacing = false;
  o.settings.mycall = "IK0ABC";
  TncSettings& s = o.settings;
  s.monitor = choice & 0x02;
  s.mall = choice & 0x04;
  s.mcom = choice & 0x08;
  s.mstamp = s.headerln = choice & 0x10;
  s.digipeat = choice & 0x20;
  if (s.digipeat) s.myalias = "RELAY";
  s.mrpt = !(choice & 0x40);
  return o;
}

// The program reads `share` bytes at each look (0: nothing until the end);
// with `asks` it also asks for the stations heard, so that the prompt tells
// the monitor lines dropped.
void programLooks(SoftwareTnc& tnc, size_t share, bool asks) {
  for (size_t i = 0; i < share && tnc.bytesWaiting() > 0; ++i) tnc.readByte();
  if (asks && tnc.cts()) tnc.write("mh\r");
  if (size_t(tnc.bytesWaiting()) > SoftwareTnc::kQueue) broken("the program's queue beyond its size");
}

void overKiss(const std::string& stream, size_t share, const Choice& o) {
  const size_t base = heapInUse();
  test::TestClock clock;
  test::TestLink* device = nullptr;
  auto radio = std::make_unique<KissRadio>(
      [&]() -> std::unique_ptr<SerialLink> {
        auto link = std::make_unique<test::TestLink>(clock);
        device = link.get();
        return link;
      },
      "fuzz:8001", false);
  SoftwareTnc tnc(clock, std::move(radio), o);
  tnc.open(kSettings);
  // The device hands on a read at a time, and only what was taken is new.
  for (size_t at = 0; at < stream.size(); at += 4096) {
    if (device && device->bytesWaiting() == 0) device->feed(stream.substr(at, 4096));
    clock.advance(0.01);
    tnc.service();
    programLooks(tnc, share, o.asks);
    // What NODUS answered has gone out on the device.
    if (device) device->takeSent();
    checkHeap(base, kHeapBound, "KISS");
  }
}

// The one server socket of the target, on a free loopback port.
int listener(int& port) {
  static int boundPort = 0;
  static const int fd = [] {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      broken("no loopback port for the server");
    boundPort = ntohs(a.sin_port);
    return s;
  }();
  port = boundPort;
  return fd;
}

void overAgw(const std::string& stream, size_t share, const Choice& o) {
  int port = 0;
  const int listening = listener(port);
  const size_t base = heapInUse();
  test::TestClock clock;
  SoftwareTnc tnc(clock, std::make_unique<AgwRadio>(std::make_unique<TcpLink>("127.0.0.1", port, clock), 0),
                  o);
  tnc.open(kSettings);
  pollfd p{listening, POLLIN, 0};
  if (poll(&p, 1, 2000) != 1) broken("the TNC did not dial its server");
  const int server = accept(listening, nullptr, nullptr);
  tnc.service();
  // Registered and connected, then the input.
  std::string out = encodeAgw({0, 'G', 0, "", "", std::string("1;Port1 fuzz;\0", 14)}) +
                    encodeAgw({0, 'X', 0, "IK0ABC", "", std::string(1, '\1')}) +
                    encodeAgw({0, 'C', 0, "N0B", "IK0ABC", "*** CONNECTED With Station N0B\r"});
  size_t at = 0;
  int stalled = 0;
  char sink[65536];
  for (int step = 0; step < 4000 && stalled < 20; ++step) {
    if (out.size() < 4096 && at < stream.size()) {
      out += stream.substr(at, 4096);
      at += 4096;
    }
    if (out.empty()) break;
    const ssize_t n = ::send(server, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n > 0) out.erase(0, size_t(n));
    stalled = n > 0 ? 0 : stalled + 1;
    while (::recv(server, sink, sizeof sink, MSG_DONTWAIT) > 0) {
    }
    clock.advance(0.01);
    tnc.service();
    programLooks(tnc, share, o.asks);
    checkHeap(base, kHeapBound, "AGWPE");
  }
  ::close(server);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const bool agw = data[0] & 1;
  const size_t share = size_t(data[1]) * 64;
  const std::string stream = flood(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), kFlood);
  const Choice o = options(data[0]);
  if (agw)
    overAgw(stream, share, o);
  else
    overKiss(stream, share, o);
  return 0;
}
