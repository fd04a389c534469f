// The RFC 2217 link against a small server inside the test (a thread on
// 127.0.0.1), and against a real ser2net serving one end of a socat pty pair.
#include "platform/link/rfc2217.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "helpers.h"
#include "test_platform.h"

// POSIX leaves this declaration to the program. Process hands it to posix_spawn so that the
// children inherit the test's environment.
extern char** environ;

namespace nodus {
namespace {

using test::restOnLink;
using test::waitsOf;

namespace fs = std::filesystem;
using namespace std::string_literals;

// Most tests open with this string. Its 9600 is 0x2580, which the first handshake case expects as
// the bytes 00 00 25 80.
const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";
// In wire order: WILL and DO binary (0), WILL and DO suppress-go-ahead (3), then WILL COM-PORT
// (0x2c). The handshake test compares this exactly, so order matters. The s suffix keeps the zero
// bytes, which would otherwise end the string.
const std::string kOffers = "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfb\x2c"s;

// Builds one COM-PORT subnegotiation, IAC SB 2c command value IAC SE. A 0xff inside the value is
// doubled so that the reader does not take it for the closing IAC: comPort(1, 00 01 ff ff) gives
// ff fa 2c 01 00 01 ff ff ff ff ff f0.
std::string comPort(uint8_t command, const std::string& value) {
  std::string s = "\xff\xfa\x2c"s + char(command);
  for (char c : value) {
    s += c;
    if (c == '\xff') s += c;
  }
  return s + "\xff\xf0";
}

// Reads what a socket has within a few seconds, until done(got) holds.
std::string readUntil(int fd, const std::function<bool(const std::string&)>& done) {
  std::string got;
  char buf[4096];
  // At most 500 polls of 10 ms, so about five seconds of silence. When time runs out or the peer
  // closes, the partial bytes are returned, so callers must check the content. Bytes that arrive
  // in the same read after the wanted ones are returned too.
  for (int i = 0; i < 500 && !done(got); ++i) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) != 1) continue;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

using test::listenOnLoopback;
using test::refusingOnLoopback;

// A server for a few connections, one after the other. It answers the
// client's negotiation as `mode` says and records what the client sent; a
// closed one holds its port without listening.
class FakeServer {
 public:
  // answer goes through the whole handshake and confirms the speed asked for. silent accepts and
  // reads but sends nothing. refuse sends DONT COM-PORT. otherSpeed answers like answer but
  // reports 9600 whatever was asked.
  enum class Mode { answer, silent, refuse, otherSpeed, closed };

  // The port is bound before the thread starts, so `port` can be read as soon as the constructor
  // returns. The default modem state 0x10 is clear-to-send on, carrier off.
  explicit FakeServer(Mode mode = Mode::answer, uint8_t modemState = 0x10, int connections = 1)
      : mode_(mode), modemState_(modemState) {
    listen_ = mode == Mode::closed ? refusingOnLoopback(port) : listenOnLoopback(port);
    if (mode == Mode::closed) return;
    thread_ = std::thread([this, connections] {
      for (int i = 0; i < connections; ++i) serve();
    });
  }
  ~FakeServer() {
    // The join comes first because the thread may still be adding to conns_ and using the
    // listening socket. With a client that never connects it takes up to five seconds for each
    // connection awaited.
    if (thread_.joinable()) thread_.join();
    for (int fd : conns_) ::close(fd);
    ::close(listen_);
  }
  // What the client sent on each connection up to the end of its settings.
  const std::vector<std::string>& handshakes() {
    // Joining makes the thread's writes visible here, so the vectors need no lock. It also means
    // the call blocks until all the connections asked for were served or timed out; a test must
    // open its last connection before calling this, conn(), send() or receiveUntil().
    if (thread_.joinable()) thread_.join();
    return handshakes_;
  }
  int conn() {
    handshakes();
    // The latest connection. There must be one, so this cannot follow a drop() of the only
    // connection.
    return conns_.back();
  }
  void send(const std::string& bytes) {
    // A failed ASSERT in here returns from send() only; the calling test goes on.
    ASSERT_EQ(::send(conn(), bytes.data(), bytes.size(), 0), ssize_t(bytes.size()));
  }
  std::string receiveUntil(const std::string& end) {
    return readUntil(conn(), [&](const std::string& got) { return got.find(end) != std::string::npos; });
  }
  void drop() {
    ::close(conn());
    // Removing the descriptor keeps the destructor from closing it a second time.
    conns_.pop_back();
  }

  int port = 0;

 private:
  void serve() {
    pollfd p{listen_, POLLIN, 0};
    // Without a client this gives up after five seconds, so a failed test still ends when the
    // thread is joined.
    if (poll(&p, 1, 5000) != 1) return;
    int fd = accept(listen_, nullptr, nullptr);
    conns_.push_back(fd);
    // WILL COM-PORT is the last of the offers in kOffers, so once it is seen the whole set has
    // been read.
    std::string seen =
        readUntil(fd, [](const std::string& got) { return got.find("\xff\xfb\x2c") != std::string::npos; });
    if (mode_ == Mode::refuse) reply(fd, "\xff\xfe\x2c");
    if (mode_ == Mode::answer || mode_ == Mode::otherSpeed) {
      reply(fd, "\xff\xfd\x2c\xff\xfb\x00\xff\xfd\x00"s);  // DO COM-PORT, and agree to binary
      // The stop size is the last setting the client sends. Waiting for it before answering puts
      // the complete handshake in `seen`.
      const std::string stopSize = comPort(4, "\x01");
      seen += readUntil(fd, [&](const std::string& got) { return got.find(stopSize) != std::string::npos; });
      // An answering server echoes the requested speed, as a port that accepted it would; the
      // fixed bytes are 0x2580, or 9600, which differs from the 4800 asked for in the failure
      // case.
      std::string speed = mode_ == Mode::otherSpeed ? "\x00\x00\x25\x80"s : requestedSpeed(seen);
      // A server's answer carries the client's command number plus 100, so 101 to 104 confirm
      // speed, data size, parity and stop size. 107 is the modem state notification, sent between
      // them.
      reply(fd, comPort(101, speed) + comPort(107, std::string(1, char(modemState_))) + comPort(102, "\x08") +
                    comPort(103, "\x01") + comPort(104, "\x01"));
    }
    handshakes_.push_back(seen);
  }
  static void reply(int fd, const std::string& bytes) { (void)::send(fd, bytes.data(), bytes.size(), 0); }
  // Picks the four speed bytes out of the client's SET-BAUDRATE, undoing the doubling: 00 01 ff ff
  // ff ff gives 00 01 ff ff. Without such a command the result is empty.
  static std::string requestedSpeed(const std::string& seen) {
    size_t at = seen.find("\xff\xfa\x2c\x01");
    std::string value;
    // The npos test guards the loop because at + 4 would wrap round to a small index.
    for (size_t i = at + 4; at != std::string::npos && i < seen.size() && value.size() < 4; ++i) {
      value += seen[i];
      if (seen[i] == '\xff') ++i;  // an escaped IAC
    }
    return value;
  }

  Mode mode_;
  uint8_t modemState_;
  int listen_ = -1;
  // Fills conns_ and handshakes_ while it runs; the other methods touch those only after joining
  // it.
  std::thread thread_;
  std::vector<int> conns_;
  std::vector<std::string> handshakes_;
};

// Real time while a server answers; virtual time while frozen, so that a
// write's wait for clear-to-send passes at once.
class FreezableClock final : public Clock {
 public:
  DateTime now() override { return real_.now(); }
  double monotonicSeconds() override { return frozen_ ? virtual_ : real_.monotonicSeconds(); }
  // Frozen, this does not look at the descriptors at all: it jumps to the deadline, or moves 10 ms
  // when there is none so that a waiting loop still advances. The max keeps the clock from running
  // backwards on a deadline already past.
  void rest(WaitSet& w) override {
    if (!frozen_)
      real_.rest(w);
    else
      virtual_ = w.deadline == WaitSet::kNever ? virtual_ + 0.01 : std::max(virtual_, w.deadline);
  }
  void freeze(bool on) {
    // Virtual time starts from the real count, so freezing causes no jump. Unfreezing goes back to
    // the real count, which can lie behind what the virtual one had reached.
    virtual_ = real_.monotonicSeconds();
    frozen_ = on;
  }

 private:
  SystemClock real_;
  bool frozen_ = false;
  double virtual_ = 0;
};

// Services the link until done() holds; false after about five seconds.
bool serviceUntil(SerialLink& link, Clock& clock, const std::function<bool()>& done) {
  for (int i = 0; i < 500; ++i) {
    // Service comes before the check, so done() sees what has just arrived.
    link.service();
    if (done()) return true;
    restOnLink(clock, link, 0.01);
  }
  return false;
}

// Drains only what the link has already parsed; it does not service the link, so the caller must
// do that first.
std::string takeReceived(SerialLink& link) {
  std::string got;
  while (link.bytesWaiting() > 0) got.push_back(char(link.readByte()));
  return got;
}

// Waits until the link's socket holds `size` unread bytes, then services it
// once, so that each piece is parsed by a read of its own.
void deliverPiece(SerialLink& link, size_t size) {
  for (int i = 0; i < 500; ++i) {
    int ready = 0;
    // The link must be open, since at(0) throws when it has no descriptor to wait on.
    const int fd = waitsOf(link).fds.at(0).fd;
    // FIONREAD counts everything unread, so this depends on the earlier pieces having been taken
    // out of the socket. If the bytes never come, the link is serviced all the same and the test's
    // comparisons fail.
    ioctl(fd, FIONREAD, &ready);
    if (size_t(ready) >= size) break;
    pollfd p{fd, POLLIN, 0};
    poll(&p, 1, 10);
  }
  link.service();
}

struct UrlCase {
  std::string url;
  bool ok;
  std::string host;
  int port;
};

// GoogleTest finds this by argument type and prints the URL for a parameter instead of its raw
// bytes.
void PrintTo(const UrlCase& c, std::ostream* os) { *os << c.url; }

class Rfc2217Url : public ::testing::TestWithParam<UrlCase> {};

TEST_P(Rfc2217Url, GivesHostAndPort) {
  // The starting values are ones no case expects, so a rejected URL is also shown to leave both
  // outputs untouched.
  std::string host = "unset";
  int port = -1;
  EXPECT_EQ(parseRfc2217Url(GetParam().url, host, port), GetParam().ok);
  EXPECT_EQ(host, GetParam().ok ? GetParam().host : "unset");
  EXPECT_EQ(port, GetParam().ok ? GetParam().port : -1);
}

// The port limits are tried on both sides: 65535 passes, 0 and 65536 do not. An IPv6 host needs
// its brackets, which are stripped from the result; without them ::1:2217 is rejected.
INSTANTIATE_TEST_SUITE_P(
    Urls, Rfc2217Url,
    ::testing::Values(UrlCase{"rfc2217://tnc.local:2217", true, "tnc.local", 2217},
                      UrlCase{"rfc2217://127.0.0.1:7000", true, "127.0.0.1", 7000},
                      UrlCase{"rfc2217://[::1]:65535", true, "::1", 65535},
                      UrlCase{"rfc2217://host:0", false, "", 0},
                      UrlCase{"rfc2217://host:65536", false, "", 0}, UrlCase{"rfc2217://host:", false, "", 0},
                      UrlCase{"rfc2217://:2217", false, "", 0}, UrlCase{"rfc2217://host:22x", false, "", 0},
                      UrlCase{"rfc2217://::1:2217", false, "", 0},
                      UrlCase{"telnet://host:2217", false, "", 0}, UrlCase{"/dev/ttyUSB0", false, "", 0}));

struct HandshakeCase {
  std::string settings;
  std::string speed;  // the four bytes of SET-BAUDRATE
};

void PrintTo(const HandshakeCase& c, std::ostream* os) { *os << c.settings; }

class Rfc2217Handshake : public ::testing::TestWithParam<HandshakeCase> {};

TEST_P(Rfc2217Handshake, OffersComPortThenSetsThePortAndTheModemStateMask) {
  FakeServer server;
  SystemClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(GetParam().settings);
  ASSERT_TRUE(link.isOpen());
  ASSERT_EQ(server.handshakes().size(), 1u);
  // An exact comparison, so extra or reordered commands fail too. The mask 0x99 asks for carrier
  // (0x80), clear-to-send (0x10) and the change bits of both (0x08, 0x01). After it come 8 data
  // bits, no parity and one stop bit.
  EXPECT_EQ(server.handshakes()[0], kOffers + comPort(1, GetParam().speed) + comPort(11, "\x99") +
                                        comPort(2, "\x08") + comPort(3, "\x01") + comPort(4, "\x01"));
  EXPECT_TRUE(link.cts());  // the server's report: 0x10
  EXPECT_FALSE(link.dcd());
}

// 4800 is 0x12c0. 131071 is 0x1ffff, chosen because its two ff bytes must be doubled on the wire.
INSTANTIATE_TEST_SUITE_P(Speeds, Rfc2217Handshake,
                         ::testing::Values(HandshakeCase{kSettings, "\x00\x00\x25\x80"s},
                                           HandshakeCase{"com1:4800,n,8,1", "\x00\x00\x12\xc0"s},
                                           HandshakeCase{"com1:131071,n,8,1", "\x00\x01\xff\xff"s}));

TEST(Rfc2217Link, ReopeningAtAnotherSpeedAsksForTheModemStateAgain) {
  // 0x90 sets carrier and clear-to-send. Two connections are served because the reopened link
  // connects anew.
  FakeServer server(FakeServer::Mode::answer, 0x90, 2);
  SystemClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(kSettings);
  link.close();
  EXPECT_FALSE(link.isOpen());
  link.open("com1:1200,n,8,1");
  // Called only after the second open: handshakes() joins the server thread, which would otherwise
  // sit waiting for that connection.
  ASSERT_EQ(server.handshakes().size(), 2u);
  // 1200 is 0x04b0. Searching for both commands as one string also checks that the mask directly
  // follows the speed.
  EXPECT_NE(server.handshakes()[1].find(comPort(1, "\x00\x00\x04\xb0"s) + comPort(11, "\x99")),
            std::string::npos);
  EXPECT_TRUE(link.cts());
  EXPECT_TRUE(link.dcd());
}

TEST(Rfc2217Link, DataIsEscapedOnTheWayOut) {
  FakeServer server;
  SystemClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(kSettings);
  // The literal is split after \xff because b is a hex digit and would be read as part of the
  // escape. The seven bytes become ten on the wire, one more for each ff; the zero byte passes
  // unchanged.
  ASSERT_TRUE(
      link.write("a\xff"
                 "b\xff\xff"
                 "\x00z"s));
  link.service();
  EXPECT_EQ(server.receiveUntil("z"),
            "a\xff\xff"
            "b\xff\xff\xff\xff"
            "\x00z"s);
}

struct PieceCase {
  const char* name;
  std::vector<std::string> pieces;  // each reaches the link in a read of its own
  std::string data;
  // The line states after the last piece. The server starts them at clear-to-send on and carrier
  // off, so cases without a notification expect true and false.
  bool cts, dcd;
  std::string reply;  // what the link answers
};

void PrintTo(const PieceCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217Pieces : public ::testing::TestWithParam<PieceCase> {};

TEST_P(Rfc2217Pieces, AreParsedOutOfTheDataStream) {
  FakeServer server;
  SystemClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(kSettings);
  // The loop waits for one piece to be parsed before sending the next; sent together, they could
  // arrive in one read and the split would go untested.
  for (const std::string& piece : GetParam().pieces) {
    server.send(piece);
    deliverPiece(link, piece.size());
  }
  EXPECT_EQ(takeReceived(link), GetParam().data);
  EXPECT_EQ(link.cts(), GetParam().cts);
  EXPECT_EQ(link.dcd(), GetParam().dcd);
  // A marker after any answer shows what the link sent back.
  ASSERT_TRUE(link.write("#"));
  link.service();
  // Equality, not a search: unexpected answers would stand before the marker and fail the case.
  EXPECT_EQ(server.receiveUntil("#"), GetParam().reply + "#");
}

// 0x6b is 107, the modem state notification: 0x99 and 0x98 have carrier and clear-to-send on,
// while 0x18 has only clear-to-send on plus the carrier change bit. An unwanted WILL 1 is answered
// DONT 1 and an unwanted DO 0x18 is answered WONT 0x18, once each. The last case shows that
// another COM-PORT answer (0x6a) and a NOP leave no bytes in the data.
INSTANTIATE_TEST_SUITE_P(
    Streams, Rfc2217Pieces,
    ::testing::Values(
        PieceCase{"doubledIacSplit",
                  {"A\xff",
                   "\xff"
                   "B\xff\xff\x00"s},
                  "A\xff"
                  "B\xff\x00"s,
                  true,
                  false,
                  ""},
        PieceCase{
            "notifySplitThreeWays", {"x\xff\xfa", "\x2c\x6b", "\x99\xff", "\xf0y"}, "xy", true, true, ""},
        PieceCase{"notifyAmidData",
                  {"a\xff\xfa\x2c\x6b\x98\xff\xf0"
                   "b"},
                  "ab",
                  true,
                  true,
                  ""},
        PieceCase{"carrierDrops",
                  {"\xff\xfa\x2c\x6b\x90\xff\xf0", "\xff\xfa\x2c\x6b\x18\xff\xf0"},
                  "",
                  true,
                  false,
                  ""},
        PieceCase{"offerSplit", {"\xff", "\xfb", "\x01"}, "", true, false, "\xff\xfe\x01"},
        PieceCase{"requestRefused", {"\xff\xfd\x18"}, "", true, false, "\xff\xfc\x18"},
        PieceCase{"refusedOnceHoweverOftenAsked",
                  {"\xff\xfd\x18\xff\xfb\x01", "\xff\xfd\x18\xff\xfb\x01\xff\xfd\x18"},
                  "",
                  true,
                  false,
                  "\xff\xfc\x18\xff\xfe\x01"},
        PieceCase{"agreedOptionsNotAnswered", {"\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c"}, "", true, false, ""},
        PieceCase{"otherSubnegotiationAndNop",
                  {"\xff\xfa\x2c\x6a\x60\xff", "\xf0p\xff\xf1q"},
                  "pq",
                  true,
                  false,
                  ""}));

TEST(Rfc2217Link, WriteWaitsForClearToSendThenTimesOutWithNothingQueued) {
  FakeServer server;
  FreezableClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(kSettings);
  server.send(comPort(107, "\x01"));  // CTS dropped
  // The drop must be processed before the clock is frozen, because a frozen rest() does not wait
  // for the socket.
  ASSERT_TRUE(serviceUntil(link, clock, [&] { return !link.cts(); }));
  clock.freeze(true);
  const double before = clock.monotonicSeconds();
  EXPECT_FALSE(link.write("lost"));
  // Compared in microseconds so that rounding in the floating-point difference does not decide the
  // result.
  EXPECT_GE(test::micros(clock.monotonicSeconds() - before), test::micros(FdLink::kClearToSendWait));
  clock.freeze(false);
  server.send(comPort(107, "\x11"));  // CTS back
  ASSERT_TRUE(serviceUntil(link, clock, [&] { return link.cts(); }));
  ASSERT_TRUE(link.write("kept"));
  link.service();
  // Equality shows that "lost" never reached the server, either before or after clear-to-send came
  // back.
  EXPECT_EQ(server.receiveUntil("kept"), "kept");
}

TEST(Rfc2217Link, WithoutHardwareFlowControlCtsOffHoldsNothing) {
  FakeServer server(FakeServer::Mode::answer, 0x00);  // a cable with no modem lines
  FreezableClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.setHardwareFlow(false);
  link.open(kSettings);
  // The server reports 0x00, yet cts() is true while hardware flow is off. Turning it on again at
  // the end uncovers the reported state.
  EXPECT_TRUE(link.cts());
  EXPECT_FALSE(link.dcd());
  clock.freeze(true);
  const double before = clock.monotonicSeconds();
  ASSERT_TRUE(link.write("sent"));
  // Exact equality is right here: frozen time moves only in rest(), so any wait at all would show.
  EXPECT_EQ(clock.monotonicSeconds(), before);  // no wait for clear-to-send
  clock.freeze(false);
  link.service();
  EXPECT_EQ(server.receiveUntil("sent"), "sent");
  link.setHardwareFlow(true);
  EXPECT_FALSE(link.cts());
}

// The server's end sends without waiting, as a flooding peer does.
void nonBlocking(int fd) { ASSERT_EQ(fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK), 0); }

// A server that never reads and keeps switching an option on and off: each
// switch is answered, so the link stops reading once its output is full
// instead of queueing answers without end, and the server's sends then block.
TEST(Rfc2217Link, AServerThatDoesNotReadCannotGrowTheAnswers) {
  FakeServer server;
  SystemClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(kSettings);
  const int fd = server.conn();
  // An ASSERT inside the helper leaves only the helper; this wrapper ends the test as well. With a
  // blocking descriptor the send loop could hang, since the same thread services the link.
  ASSERT_NO_FATAL_FAILURE(nonBlocking(fd));
  std::string toggles;
  // DONT then DO for binary, six bytes a pair, so one buffer is 24576 bytes.
  for (int i = 0; i < 4096; ++i) toggles += "\xff\xfe\x00\xff\xfd\x00"s;
  size_t sent = 0;
  int blocked = 0;
  // 256 MiB, an upper limit that ends the loop if the link keeps taking everything.
  constexpr size_t kFar = size_t(256) << 20;
  while (blocked < 50 && sent < kFar) {
    const ssize_t n = ::send(fd, toggles.data(), toggles.size(), MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      // Only failures in a row count. One successful send means the link is still reading, so the
      // count starts over; 50 in a row, with a service after each, show that it has stopped.
      blocked = 0;
    } else {
      ++blocked;
      restOnLink(clock, link, 0.001);
    }
    link.service();
  }
  EXPECT_EQ(blocked, 50) << sent << " bytes sent and all taken";
  EXPECT_LT(sent, kFar);
  EXPECT_TRUE(link.isOpen());
}

// A server that sends Telnet commands without pause: one service takes a
// bounded share and returns, leaving the rest in the socket, so that the
// program gets back to its keyboard.
TEST(Rfc2217Link, OneServiceTakesABoundedShareOfAFlood) {
  FakeServer server;
  SystemClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(kSettings);
  const int fd = server.conn();
  ASSERT_NO_FATAL_FAILURE(nonBlocking(fd));
  std::string nops;
  for (int i = 0; i < 65536; ++i) nops += "\xff\xf1"s;  // IAC NOP
  size_t sent = 0;
  // Four shares are wanted so that one service cannot empty the backlog. The number of tries is
  // limited because the socket buffers may fill first, which the ASSERT below reports.
  for (int i = 0; i < 64 && sent < 4 * FdLink::kReadPerPass; ++i) {
    const ssize_t n = ::send(fd, nops.data(), nops.size(), MSG_NOSIGNAL);
    if (n > 0) sent += size_t(n);
  }
  ASSERT_GE(sent, 4 * FdLink::kReadPerPass);
  // What the link has taken: all that was sent less what still waits in
  // the server's and the link's socket.
  const int socket = waitsOf(link).fds.at(0).fd;
  auto taken = [&] {
    int unsent = 0, unread = 0;
    // SIOCOUTQNSD gives the bytes in the server's send queue that have not been sent yet; FIONREAD
    // gives those that reached the link's socket and were not read.
    ioctl(fd, SIOCOUTQNSD, &unsent);
    ioctl(socket, FIONREAD, &unread);
    return sent - size_t(unsent) - size_t(unread);
  };
  int unread = 0;
  // Waits until more than one share is ready to read. With less, the bound below would hold merely
  // for lack of data.
  for (int i = 0; i < 500 && size_t(unread) <= FdLink::kReadPerPass; ++i) {
    ioctl(socket, FIONREAD, &unread);
    pollfd p{socket, POLLIN, 0};
    poll(&p, 1, 10);
  }
  ASSERT_GT(size_t(unread), FdLink::kReadPerPass);
  const size_t before = taken();
  link.service();
  EXPECT_LE(taken() - before, FdLink::kReadPerPass);
  // NOPs carry no data, so nothing may be left for readByte().
  EXPECT_EQ(link.bytesWaiting(), 0);
}

TEST(Rfc2217Link, DroppedConnectionClosesTheLinkAndReportsOnce) {
  FakeServer server(FakeServer::Mode::answer, 0x90);
  SystemClock clock;
  Rfc2217Link link("127.0.0.1", server.port, clock);
  link.open(kSettings);
  server.drop();
  int code = 0;
  // The close may take a few passes to be noticed. The first Failure sets code, which ends the
  // loop.
  for (int i = 0; i < 500 && code == 0; ++i) {
    try {
      link.service();
      restOnLink(clock, link, 0.01);
    } catch (const Failure& f) {
      code = f.code;
    }
  }
  EXPECT_EQ(code, err::deviceFault);
  EXPECT_FALSE(link.isOpen());
  // The failure was thrown once already; servicing the closed link again must stay quiet, while
  // write() still reports, with a different code.
  EXPECT_NO_THROW(link.service());
  EXPECT_EQ(link.bytesWaiting(), 0);
  EXPECT_FALSE(link.cts());
  EXPECT_FALSE(link.dcd());
  test::expectFailure(err::deviceUnavailable, [&] { link.write("after"); });
}

struct OpenFailureCase {
  const char* name;
  // Stores the server in the caller's pointer so that it lives on while the link tries to open.
  std::function<int(std::unique_ptr<FakeServer>&)> server;  // the port to connect to
  // For the server that never answers: the link's timeout then passes in virtual time instead of
  // holding up the test.
  bool virtualTime;
  int code;
  std::string message;
  // Placed last with a default so that cases can leave it out; only the one with the bad speed
  // sets it.
  std::string settings = "com1:4800,n,8,1";
};

void PrintTo(const OpenFailureCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217OpenFailure : public ::testing::TestWithParam<OpenFailureCase> {};

TEST_P(Rfc2217OpenFailure, LeavesTheLinkClosedWithAClearMessage) {
  std::unique_ptr<FakeServer> server;
  int port = GetParam().server(server);
  SystemClock real;
  test::TestClock virtualClock;
  // The cast gives both branches a common type; two unrelated clock classes could not be joined by
  // ?: otherwise.
  Clock& clock = GetParam().virtualTime ? static_cast<Clock&>(virtualClock) : real;
  Rfc2217Link link("127.0.0.1", port, clock);
  const std::string what = test::expectFailure(GetParam().code, [&] { link.open(GetParam().settings); });
  EXPECT_NE(what.find(GetParam().message), std::string::npos) << what;
  EXPECT_NE(what.find("rfc2217://127.0.0.1:" + std::to_string(port)), std::string::npos) << what;
  EXPECT_FALSE(link.isOpen());
  // No descriptor may remain to wait on after a failed open.
  EXPECT_TRUE(waitsOf(link).fds.empty());
}

int serverIn(std::unique_ptr<FakeServer>& server, FakeServer::Mode mode) {
  server = std::make_unique<FakeServer>(mode);
  return server->port;
}

int closedPort(std::unique_ptr<FakeServer>& server) { return serverIn(server, FakeServer::Mode::closed); }

// The last case uses a port that refuses connections but expects illegalFunctionCall rather than
// deviceFault, so the bad speed must be reported ahead of any connection error.
INSTANTIATE_TEST_SUITE_P(
    Servers, Rfc2217OpenFailure,
    ::testing::Values(OpenFailureCase{"silent", [](auto& s) { return serverIn(s, FakeServer::Mode::silent); },
                                      true, err::deviceUnavailable, "does not answer"},
                      OpenFailureCase{"refusesComPort",
                                      [](auto& s) { return serverIn(s, FakeServer::Mode::refuse); }, false,
                                      err::deviceUnavailable, "does not offer RFC 2217"},
                      OpenFailureCase{"otherSpeed",
                                      [](auto& s) { return serverIn(s, FakeServer::Mode::otherSpeed); },
                                      false, err::illegalFunctionCall, "cannot use 4800 bit/s"},
                      OpenFailureCase{"nobodyListening", closedPort, false, err::deviceFault, "refused"},
                      OpenFailureCase{"speedNotANumber", closedPort, false, err::illegalFunctionCall,
                                      "cannot use the speed in \"com1:fast,n,8,1\"", "com1:fast,n,8,1"}));

// The path of an installed program, or "" when it is missing.
std::string findProgram(const std::string& name) {
  // The system directories are added because an ordinary user's PATH often lacks the sbin ones,
  // where daemons are installed.
  std::string dirs = std::string(getenv("PATH") ? getenv("PATH") : "") + ":/usr/sbin:/usr/bin:/sbin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    fs::path candidate = fs::path(dirs.substr(at, end - at)) / name;
    // end > at skips empty entries, such as the one in front when PATH is unset.
    if (end > at && access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// A program running beside the test, its output in a log; ended with it.
class Process {
 public:
  // argv[0] must be a path, as findProgram() returns, because posix_spawn does not search PATH.
  Process(const std::vector<std::string>& argv, const fs::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in order, so standard error joins the log that standard output was just
    // opened on.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Process() {
    if (!running()) return;
    kill(pid_, SIGTERM);
    // Up to two seconds to end by itself, then SIGKILL and a blocking wait so that no zombie is
    // left.
    for (int i = 0; i < 200 && running(); ++i) usleep(10000);
    if (running()) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
  }
  bool running() {
    // Clearing pid_ once the child is reaped keeps the destructor from signalling a number the
    // system may have given to another process.
    if (pid_ > 0 && waitpid(pid_, nullptr, WNOHANG) == pid_) pid_ = -1;  // ended and reaped
    return pid_ > 0;
  }
  pid_t pid() const { return pid_; }

 private:
  pid_t pid_ = -1;
};

// The loopback TCP port a process listens on, or 0 while it has none: its
// socket descriptors matched against the kernel's table of TCP sockets.
int listeningPort(pid_t pid) {
  std::vector<std::string> inodes;
  std::error_code ec;
  // With the error code, a process that has already gone yields no entries instead of an
  // exception.
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
    const std::string target = fs::read_symlink(fd.path(), ec).string();
    // The link reads like socket:[12345]: 8 characters before the inode and one after, so 14 - 9
    // leaves the 5 digits.
    if (target.rfind("socket:[", 0) == 0) inodes.push_back(target.substr(8, target.size() - 9));
  }
  std::ifstream table("/proc/" + std::to_string(pid) + "/net/tcp");
  std::string line;
  std::getline(table, line);  // the heading
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
    fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
    // State 0A is LISTEN. The table also lists other processes' sockets, hence the inode match.
    // The port is the hexadecimal part after the colon: 0100007F:1F90 gives 8080.
    if (state == "0A" && std::find(inodes.begin(), inodes.end(), inode) != inodes.end())
      return std::stoi(local.substr(local.find(':') + 1), nullptr, 16);
  }
  return 0;
}

speed_t deviceSpeed(const fs::path& tty) {
  int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  termios tio{};
  bool ok = fd >= 0 && tcgetattr(fd, &tio) == 0;
  if (fd >= 0) ::close(fd);
  // B0 stands for failure and cannot equal the speeds the test expects.
  return ok ? cfgetospeed(&tio) : B0;
}

TEST(Rfc2217WithSer2net, SetsTheSpeedAndCarriesTheDeviceBytes) {
  std::string socat = findProgram("socat"), ser2net = findProgram("ser2net");
  if (socat.empty() || ser2net.empty()) GTEST_SKIP() << "ser2net or socat is not installed";
  fs::path dir = test::makeTempFolder("nodus-ser2net"), ttyA = dir / "ttyA", ttyB = dir / "ttyB";
  // Declared before the two processes, so it is destroyed after them and the folder goes only once
  // they have ended.
  struct Cleanup {
    fs::path dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};

  Process pair({socat, "pty,raw,echo=0,link=" + ttyA.string(), "pty,raw,echo=0,link=" + ttyB.string()},
               dir / "socat.log");
  for (int i = 0; i < 500 && !(fs::exists(ttyA) && fs::exists(ttyB)); ++i) usleep(10000);
  ASSERT_TRUE(fs::exists(ttyA) && fs::exists(ttyB)) << "socat made no pty pair";

  // Port 0: ser2net takes a free port, and the test reads which.
  std::ofstream(dir / "ser2net.yaml") << "connection: &tnc\n"
                                      << "  accepter: telnet(rfc2217),tcp,127.0.0.1,0\n"
                                      << "  connector: serialdev," << ttyA.string() << ",9600n81,local\n";
  Process server({ser2net, "-n", "-u", "-c", (dir / "ser2net.yaml").string()}, dir / "ser2net.log");
  int port = 0;
  // Stops early if ser2net exits, for example over its configuration; the ASSERT then shows its
  // log.
  for (int i = 0; i < 500 && port == 0 && server.running(); ++i) {
    port = listeningPort(server.pid());
    if (port == 0) usleep(10000);
  }
  ASSERT_NE(port, 0) << "ser2net does not listen: " << test::fileBytes(dir / "ser2net.log");

  SystemClock clock;
  Rfc2217Link link("127.0.0.1", port, clock);
  link.open("com1:4800,n,8,1,cs2500,cd0,ds0,rb10000,tb10000");
  ASSERT_TRUE(link.isOpen()) << "no RFC 2217 session with ser2net";
  EXPECT_EQ(deviceSpeed(ttyA), speed_t(B4800));

  int tnc = ::open(ttyB.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
  ASSERT_GE(tnc, 0);
  // ff must survive Telnet escaping and 00 must survive as binary data; the s suffix keeps the
  // zero in the string.
  const std::string fromTnc = "cmd:\xff\x00\r"s;
  ASSERT_EQ(::write(tnc, fromTnc.data(), fromTnc.size()), ssize_t(fromTnc.size()));
  std::string atLink;
  EXPECT_TRUE(
      serviceUntil(link, clock, [&] { return (atLink += takeReceived(link)).size() >= fromTnc.size(); }));
  EXPECT_EQ(atLink, fromTnc);
  // A pseudo-terminal has no modem lines, and ser2net reports them all off.
  EXPECT_FALSE(link.cts());
  EXPECT_FALSE(link.dcd());
  ::close(tnc);

  link.close();
  // ser2net may still hold the device for the closed session, so a failed open is tried again
  // every 10 ms.
  for (int i = 0; i < 500 && !link.isOpen(); ++i) {
    try {
      // A speed other than the first, so the check below cannot pass on the old setting.
      link.open("com1:19200,n,8,1");
    } catch (const Failure&) {
      usleep(10000);
    }
  }
  ASSERT_TRUE(link.isOpen()) << "ser2net did not take the session again";
  EXPECT_EQ(deviceSpeed(ttyA), speed_t(B19200));
}

}  // namespace
}  // namespace nodus
