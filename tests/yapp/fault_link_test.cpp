// The link to the TNC lost in the middle of a transfer, on a real serial
// device (a pseudo-terminal that vanishes) and on a real RFC 2217 connection
// (the server drops it), and clear-to-send held off for a minute: what the
// operator sees, what is left on disk, and that the same terminal then
// finishes the file by resume. The station is one of the scripted YAPP peers,
// its bytes carried over the real wire.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <memory>

#include "app/app.h"
#include "core/core.h"
#include "fixture.h"
#include "platform/link/rfc2217.h"
#include "platform/link/serial_posix.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

constexpr uint8_t IAC = 255, SB = 250, SE = 240, WILL = 251, DO = 253;
constexpr uint8_t comPort = 44, notifyModemState = 107;
constexpr uint8_t ctsOn = 0x10, dcdOn = 0x80;

// One way to the TNC: the device NODUS opens and the far end the test holds.
class Wire {
 public:
  virtual ~Wire() = default;
  virtual std::unique_ptr<SerialLink> makeLink(Clock& clock) = 0;
  // Data NODUS has written, and data for NODUS.
  virtual std::string take() = 0;
  // Returns how many bytes the wire took.
  virtual size_t give(const std::string& data) = 0;
  // The device vanishes, or the server drops the connection.
  virtual void cut() = 0;
  // The device is plugged in again, or the server takes a new connection.
  virtual void restore() = 0;
  // The descriptor the test reads NODUS's bytes from; -1 when cut.
  virtual int farEnd() const = 0;
};

// The test clock runs far faster than the kernel moves bytes through a
// pseudo-terminal or a loopback connection, so that seconds of virtual time
// could pass while a packet is on its way and a time-out fire that no real
// line would see. A step in which nothing moved therefore first waits (1 ms
// at most, really) for bytes on their way to either end: a virtual second
// then passes only once the wire has been quiet for a tenth of a second.
constexpr int kQuietStepMs = 1;

// Waits up to ms (really) until NODUS's device or the wire's far end has
// bytes to read.
void awaitBytes(SerialLink& device, int farEnd, int ms) {
  WaitSet w;
  device.addWaits(w);
  w.watch(farEnd);
  for (pollfd& p : w.fds) p.events = POLLIN;
  ::poll(w.fds.data(), nfds_t(w.fds.size()), ms);
}

// A step of the link's opening: the far end answers what has reached it.
void answerNegotiation(Wire& wire, SerialLink& device) {
  awaitBytes(device, wire.farEnd(), kQuietStepMs);
  wire.take();
}

// A USB adapter has its modem lines; a pseudo-terminal has none, so the
// carrier is taken as present while the device is open.
class CarrierWhileOpen final : public SerialLink {
 public:
  explicit CarrierWhileOpen(std::unique_ptr<SerialLink> device) : device_(std::move(device)) {}
  void open(const std::string& settings) override { device_->open(settings); }
  void close() override { device_->close(); }
  bool isOpen() const override { return device_->isOpen(); }
  void service() override { device_->service(); }
  int bytesWaiting() override { return device_->bytesWaiting(); }
  uint8_t readByte() override { return device_->readByte(); }
  bool write(std::string_view bytes) override { return device_->write(bytes); }
  bool cts() override { return device_->cts(); }
  bool dcd() override { return device_->isOpen(); }
  void addWaits(WaitSet& w) override { device_->addWaits(w); }

 private:
  std::unique_ptr<SerialLink> device_;
};

// The device is a name that points at the slave of a pseudo-terminal; cutting
// closes the master, restoring makes a new one under the same name.
class PtyWire final : public Wire {
 public:
  explicit PtyWire(const fs::path& dir) : path_(dir / "ttyTNC") { restore(); }
  ~PtyWire() override { cut(); }
  std::unique_ptr<SerialLink> makeLink(Clock& clock) override {
    return std::make_unique<CarrierWhileOpen>(std::make_unique<PosixSerialLink>(path_.string(), clock, ""));
  }
  std::string take() override {
    std::string data;
    char buf[4096];
    ssize_t got;
    while (master_ >= 0 && (got = ::read(master_, buf, sizeof buf)) > 0) data.append(buf, size_t(got));
    return data;
  }
  size_t give(const std::string& data) override {
    ssize_t put = master_ >= 0 && !data.empty() ? ::write(master_, data.data(), data.size()) : 0;
    return put > 0 ? size_t(put) : 0;
  }
  void cut() override {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void restore() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    std::error_code ec;
    fs::remove(path_, ec);
    fs::create_symlink(ptsname(master_), path_);
  }
  int farEnd() const override { return master_; }

 private:
  fs::path path_;
  int master_ = -1;
};

// A serial server on loopback: Telnet with the COM-PORT-OPTION, each port
// setting confirmed, the modem lines reported as the test sets them.
class Rfc2217Wire final : public Wire {
 public:
  Rfc2217Wire() {
    listener_ = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    EXPECT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&a), len), 0);
    EXPECT_EQ(listen(listener_, 4), 0);
    getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Rfc2217Wire() override {
    cut();
    ::close(listener_);
  }
  std::unique_ptr<SerialLink> makeLink(Clock& clock) override {
    return std::make_unique<Rfc2217Link>("127.0.0.1", port_, clock);
  }
  std::string take() override {
    if (conn_ < 0 && (conn_ = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK)) >= 0) {
      // Each reply at once: the test runs far faster than delayed ACKs.
      int one = 1;
      setsockopt(conn_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    std::string data;
    char buf[4096];
    ssize_t got;
    while (conn_ >= 0 && (got = ::recv(conn_, buf, sizeof buf, 0)) > 0)
      for (ssize_t i = 0; i < got; ++i) parse(uint8_t(buf[i]), data);
    return data;
  }
  size_t give(const std::string& data) override {
    if (conn_ < 0) return 0;
    std::string wire;
    for (char c : data) {
      wire += c;
      if (uint8_t(c) == IAC) wire += c;
    }
    raw(wire);
    return data.size();
  }
  void cut() override {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
  }
  void restore() override {}
  int farEnd() const override { return conn_ >= 0 ? conn_ : listener_; }
  void setModem(uint8_t lines) {
    modem_ = lines;
    if (conn_ >= 0) notify();
  }

 private:
  void raw(const std::string& bytes) {
    if (conn_ >= 0 && !bytes.empty()) {
      EXPECT_EQ(::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
    }
  }
  void notify() {
    raw({char(IAC), char(SB), char(comPort), char(notifyModemState), char(modem_), char(IAC), char(SE)});
  }
  void parse(uint8_t b, std::string& data) {
    telnet_ += char(b);
    const auto at = [&](size_t i) { return uint8_t(telnet_[i]); };
    if (at(0) != IAC) {
      data += telnet_;
      telnet_.clear();
    } else if (telnet_.size() >= 2 && at(1) == IAC) {
      data += char(IAC);
      telnet_.clear();
    } else if (telnet_.size() == 3 && at(1) >= WILL && at(1) <= 254) {
      // Agree to every option offered or asked for.
      if (at(1) == WILL) raw({char(IAC), char(DO), char(at(2))});
      if (at(1) == DO) raw({char(IAC), char(WILL), char(at(2))});
      telnet_.clear();
    } else if (telnet_.size() >= 4 && at(1) == SB && at(telnet_.size() - 2) == IAC && b == SE) {
      std::string reply = telnet_;
      reply[3] = char(at(3) + 100);
      raw(reply);
      if (at(3) == 4) notify();  // the last setting: report the lines
      telnet_.clear();
    } else if (telnet_.size() == 2 && at(1) != SB && (at(1) < WILL)) {
      telnet_.clear();
    }
  }
  int listener_ = -1, conn_ = -1, port_ = 0;
  uint8_t modem_ = ctsOn | dcdOn;
  std::string telnet_;
};

// The remote station: a scripted peer on its own TestLink, whose bytes travel
// over the wire a radio packet at a time; it cuts the line at the first
// service after its condition holds, so that NODUS has read what came before.
struct Station {
  Station(Wire& wire, TestClock& clock, SerialLink& device) : wire(wire), air(clock), device(device) {}
  void service() {
    if (cutWhen && cutWhen()) {
      wire.cut();
      cutWhen = nullptr;
    }
    std::string heard = wire.take();
    if (heard.empty()) {
      awaitBytes(device, wire.farEnd(), kQuietStepMs);
      heard = wire.take();
    }
    if (!heard.empty() && air.onWrite) air.onWrite(heard);
    while (air.bytesWaiting() > 0) backlog += char(air.readByte());
    size_t put = wire.give(backlog.substr(0, 1024));
    given += backlog.substr(0, put);
    backlog.erase(0, put);
    delivered += put;
  }
  // The file data in what a sender has given: the packets after SI and HD.
  std::string dataGiven() const {
    std::string data;
    size_t at = 2 + 2 + uint8_t(given[3]);
    for (; at + 2 < given.size(); at += 2 + 256) data += given.substr(at + 2, 256);
    return data;
  }
  Wire& wire;
  TestLink air;
  SerialLink& device;   // NODUS's end, whose input is waited for
  std::string backlog;  // what the wire has not taken yet
  std::string given;
  size_t delivered = 0;
  std::function<bool()> cutWhen;
};

enum class Kind { serialDevice, rfc2217 };

void PrintTo(Kind k, std::ostream* os) { *os << (k == Kind::serialDevice ? "SerialDevice" : "Rfc2217"); }

class LinkLost : public NodusTest, public ::testing::WithParamInterface<Kind> {
 protected:
  LinkLost() {
    if (GetParam() == Kind::serialDevice)
      wire = std::make_unique<PtyWire>(dir);
    else
      wire = std::make_unique<Rfc2217Wire>();
    device = wire->makeLink(clock);
    real = std::make_unique<Nodus>(*device, con, clock, *files, shell);
    initTerminalState(real->st);
    clock.onAdvance = [&] { answerNegotiation(*wire, *device); };
    device->open("com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000");
    clock.onAdvance = nullptr;
  }
  ~LinkLost() override { clock.onAdvance = nullptr; }

  // Runs the terminal until `done` holds at one of its waits; a transfer
  // peer starts once the terminal has a YAPP transfer prepared.
  void runUntil(Station& station, const std::function<void()>& startPeer, const std::function<bool()>& done) {
    bool started = false;
    real->running = true;
    clock.onAdvance = [&] {
      if (!started && real->st.transferMode == 1) {
        startPeer();
        started = true;
      }
      station.service();
      if (done()) real->running = false;
    };
    mainLoop(*real);
    clock.onAdvance = nullptr;
  }
  bool ended(const char* text) { return real->st.transferMode == 0 && onScreen(text); }
  // Alt-2 with the default speed: the operator opens the link again.
  void reopenKeys() {
    con.press(extendedKey(scan::alt1 + 1));
    con.type("\r");
  }

  std::unique_ptr<Wire> wire;
  std::unique_ptr<SerialLink> device;
  std::unique_ptr<Nodus> real;
};

TEST_P(LinkLost, ReceptionReportsTheErrorKeepsThePartialFileAndResumes) {
  const std::string content = sampleBytes(20000);
  std::string arrived;
  {
    Station station(*wire, clock, *device);
    YappSender peer(station.air, clock);
    peer.content = content;
    station.cutWhen = [&] { return station.delivered >= 8000; };
    con.press(extendedKey(scan::f1 + 2));
    con.type("Y\r\rRX.BIN\r");
    runUntil(
        station, [&] { peer.start(); }, [&] { return ended(" ERRORE  25  !!!!!"); });
    arrived = station.dataGiven();
  }
  const std::string partial = readFile("RX.BIN");
  EXPECT_FALSE(device->isOpen());
  EXPECT_FALSE(real->transferFile.isOpen());
  ASSERT_GT(partial.size(), 256u);
  EXPECT_EQ(partial.size(), arrived.size());
  EXPECT_TRUE(partial == arrived) << "the partial file is not what arrived";
  EXPECT_EQ(content.compare(0, partial.size(), partial), 0);

  wire->restore();
  con.clear();
  Station station(*wire, clock, *device);
  YappSender peer(station.air, clock);
  peer.content = content;
  reopenKeys();
  con.press(extendedKey(scan::f1 + 2));
  con.type("R\r\r\rRX.BIN\r");
  runUntil(
      station, [&] { peer.start(); }, [&] { return ended(" Trasferimento YAPP OK !!"); });
  EXPECT_EQ(peer.resumedFrom, long(partial.size()) - 256);
  EXPECT_EQ(readFile("RX.BIN"), content);
}

TEST_P(LinkLost, SendReportsTheErrorLeavesTheFileAndResumesWhereTheStationStopped) {
  const std::string content = sampleBytes(20000);
  writeFile("SEND.BIN", content);
  std::string first;
  {
    Station station(*wire, clock, *device);
    YappReceiver peer(station.air);
    station.cutWhen = [&] { return peer.data.size() >= 5000; };
    con.press(extendedKey(scan::f1 + 3));
    con.type("Y\r\rSEND.BIN\r");
    runUntil(
        station, [] {}, [&] { return ended(" ERRORE  25  !!!!!"); });
    first = peer.data;
  }
  EXPECT_FALSE(device->isOpen());
  EXPECT_FALSE(real->transferFile.isOpen());
  EXPECT_EQ(readFile("SEND.BIN"), content);
  ASSERT_GE(first.size(), 5000u);
  EXPECT_EQ(content.compare(0, first.size(), first), 0);

  wire->restore();
  con.clear();
  Station station(*wire, clock, *device);
  YappReceiver peer(station.air);
  const std::string offset = " " + std::to_string(first.size());
  peer.headerReply = std::string("\x15") + char(offset.size() + 3) + "R" + '\0' + offset + '\0';
  reopenKeys();
  con.press(extendedKey(scan::f1 + 3));
  con.type("Y\r\rSEND.BIN\r");
  runUntil(
      station, [] {}, [&] { return ended(" Trasferimento YAPP OK !!"); });
  EXPECT_TRUE(peer.end);
  EXPECT_EQ(first + peer.data, content);
}

INSTANTIATE_TEST_SUITE_P(Links, LinkLost, ::testing::Values(Kind::serialDevice, Kind::rfc2217));

// Clear-to-send off for a minute on a served port: output waits silently in
// rests that block, and every byte goes out once the TNC allows it.
TEST_F(NodusTest, ClearToSendHeldOffStallsOutputSilentlyThenItGoesOn) {
  Rfc2217Wire wire;
  auto device = wire.makeLink(clock);
  Nodus real(*device, con, clock, *files, shell);
  initTerminalState(real.st);
  clock.onAdvance = [&] { answerNegotiation(wire, *device); };
  device->open("com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000");
  std::string heard;
  double last = clock.t, shortestRest = 1e9;
  long heardWhileHeld = -1;
  clock.onAdvance = [&] {
    shortestRest = std::min(shortestRest, clock.t - last);
    last = clock.t;
    heard += wire.take();
    if (clock.t >= 60 && heardWhileHeld < 0) {
      heardWhileHeld = long(heard.size());
      wire.setModem(ctsOn | dcdOn);
    }
  };
  // Let the server's first report of the lines arrive, then hold CTS off
  // and wait (2 s at most, really) until the link has the new report.
  device->service();
  wire.take();
  wire.setModem(dcdOn);
  for (int ms = 0; ms < 2000 && (device->service(), device->cts()); ms += 10) awaitBytes(*device, -1, 10);
  ASSERT_FALSE(device->cts());
  const std::string before = screen();
  real.st.outText = sampleBytes(30000);
  sendText(real);
  device->service();
  while (heard.size() < 30000) {
    heard += wire.take();
    device->service();
    if (heard.size() < 30000) clock.advance(0.01);
  }
  clock.onAdvance = nullptr;
  EXPECT_EQ(heard, sampleBytes(30000));
  EXPECT_EQ(heardWhileHeld, 0);
  EXPECT_GE(shortestRest, 0.0009) << "a rest that does not block";
  EXPECT_EQ(screen(), before) << "the stall showed a message";
}

}  // namespace
}  // namespace nodus::test
