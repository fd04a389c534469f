// Fuzz target: nodus-tnc's served port (TCP, RFC 2217 or the pseudo-
// terminal) with the software TNC on the simulated radio behind it, and a
// client that sends the fuzzer's bytes over and over and reads slowly, or
// not at all. Checks that the service's buffers and the TNC's queues stay
// bounded whatever the client sends and however little it reads, and that
// a client that reads again is served.
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

#include "test_platform.h"
#include "tnc/radio/sim_radio.h"
#include "tnc/tnc2/software_tnc.h"
#include "tncd/serve.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

// The flood, for a client that reads nothing and for one that reads (each
// command it sends is answered and carried out).
constexpr size_t kFlood = size_t(512) << 10, kReadFlood = size_t(32) << 10;
// The service's pump holds TncPump::kHeld each way; the TNC its queues and its output bound.
constexpr size_t kHeapBound = size_t(256) << 10;

const std::string& ptyPath() {
  static const std::string path = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nodus-fuzz-served-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) broken("mkdtemp");
    return tmpl + "/tnc";
  }();
  return path;
}

// The client's end: a TCP connection to the service, or the pty's far end.
int dial(TncService& service, const ServeAt& at) {
  int fd = -1;
  if (at.kind == ServeAt::Kind::pty) {
    fd = ::open(ptyPath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  } else {
    fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(service.port()));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) broken("the service's port refused us");
    // Small socket buffers, so that a client that does not read is felt soon.
    const int small = 16384;
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    fcntl(fd, F_SETFL, O_NONBLOCK);
  }
  if (fd < 0) broken("no client end");
  return fd;
}

// A client that goes leaves no TIME_WAIT behind: the next input needs a port.
void hangUp(int fd, bool socket) {
  if (socket) {
    const linger abrupt{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_LINGER, &abrupt, sizeof abrupt);
  }
  ::close(fd);
}

}  // namespace

// The first byte: bits 0-1 the port (TCP, RFC 2217, pty); the second how
// many bytes the client reads at each pass (by 64; 0: none until the end).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  // The service's log lines would drown the fuzzer's own.
  static const bool quiet = (std::cerr.rdbuf(nullptr), true);
  (void)quiet;
  ServeAt at;
  at.host = "127.0.0.1";
  const int kind = data[0] % 3;
  at.kind = kind == 0 ? ServeAt::Kind::tcp : kind == 1 ? ServeAt::Kind::rfc2217 : ServeAt::Kind::pty;
  at.path = ptyPath();
  const size_t share = size_t(data[1]) * 64;
  const std::string stream =
      flood(std::string(reinterpret_cast<const char*>(data) + 2, size - 2), share ? kReadFlood : kFlood);

  const size_t base = heapInUse();
  test::TestClock clock;
  TncOptions o;
  o.pacing = false;
  SoftwareTnc tnc(clock, std::make_unique<SimRadio>(), o);
  tnc.open("com1:9600,n,8,1");
  {
    TncService service(tnc, clock, at, ServeLog{});
    const int client = dial(service, at);
    size_t sent = 0;
    char sink[65536];
    int stalled = 0;
    for (int step = 0; step < 1500 && stalled < 50; ++step) {
      if (sent < stream.size()) {
        const ssize_t n = ::write(client, stream.data() + sent, std::min<size_t>(4096, stream.size() - sent));
        if (n > 0) sent += size_t(n);
        stalled = n > 0 ? 0 : stalled + 1;
      } else {
        ++stalled;
      }
      service.pass();
      clock.advance(0.01);
      for (size_t got = 0; got < share;) {
        const ssize_t n = ::read(client, sink, std::min(sizeof sink, share - got));
        if (n <= 0) break;
        got += size_t(n);
      }
      if (size_t(tnc.bytesWaiting()) > SoftwareTnc::kQueue) broken("the TNC's queue beyond its size");
      checkHeap(base, kHeapBound, "served port");
    }
    // The client reads again: what waits comes, and the port still answers.
    for (int step = 0; step < 200; ++step) {
      service.pass();
      clock.advance(0.01);
      while (::read(client, sink, sizeof sink) > 0) {
      }
    }
    checkHeap(base, kHeapBound, "served port, the client reading");
    hangUp(client, at.kind != ServeAt::Kind::pty);
    service.pass();
  }
  return 0;
}
