// The software TNC on AGWPE against a small AGWPE server inside the test (on
// 127.0.0.1, driven from the test's own thread): registration, every
// indication, frames cut across reads, a refused call, the server going away
// and coming back, and clear-to-send following the outstanding frames.
#include "tnc/radio/agw_radio.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "helpers.h"
#include "platform/link/agw_codec.h"
#include "platform/wait_set.h"
#include "test_platform.h"
#include "tnc/ax25/ax25_frame.h"
#include "tnc/tnc2/packetiser.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus::test {
namespace {

using namespace std::string_literals;

const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";

// One client at a time; frames as Direwolf sends them.
class AgwServer {
 public:
  AgwServer() { listen_ = listenOnLoopback(port); }
  ~AgwServer() {
    drop();
    ::close(listen_);
  }
  // Takes the next client, waiting at most two seconds.
  bool accept() {
    pollfd p{listen_, POLLIN, 0};
    if (poll(&p, 1, 2000) != 1) return false;
    conn_ = ::accept(listen_, nullptr, nullptr);
    return conn_ >= 0;
  }
  // A connection attempt is waiting to be taken.
  bool calling() {
    pollfd p{listen_, POLLIN, 0};
    return poll(&p, 1, 0) == 1;
  }
  void drop() {
    if (conn_ >= 0) ::close(conn_);
    conn_ = -1;
    in_.clear();
  }
  void send(const AgwFrame& f) { sendBytes(encodeAgw(f)); }
  void sendBytes(const std::string& bytes) {
    ASSERT_EQ(::send(conn_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  void reply(char kind, const std::string& from, const std::string& to, const std::string& data) {
    send({0, kind, 0, from, to, data});
  }
  // Every frame the client has sent so far: the first waited for (2 s at
  // most, or firstWithinMs), then whatever follows until 20 ms pass with
  // nothing more and no frame cut short, so that a loaded machine's slower
  // loopback loses no frame to a fixed window.
  std::vector<AgwFrame> frames(int firstWithinMs = 2000) {
    char buf[65536];
    pollfd p{conn_, POLLIN, 0};
    for (int within = firstWithinMs; poll(&p, 1, within) == 1;) {
      const ssize_t n = ::recv(conn_, buf, sizeof buf, 0);
      if (n <= 0) break;
      in_.append(buf, size_t(n));
      within = decodeAgw(in_).used == in_.size() ? 20 : 2000;
    }
    AgwDecoded d = decodeAgw(in_);
    in_.erase(0, d.used);
    return d.frames;
  }
  std::string kinds(int firstWithinMs = 2000) {
    std::string k;
    for (const AgwFrame& f : frames(firstWithinMs)) k += f.kind;
    return k;
  }

  int port = 0;
  int conn() const { return conn_; }

 private:
  int listen_ = -1, conn_ = -1;
  std::string in_;
};

class AgwTncTest : public ::testing::Test {
 protected:
  AgwTncTest() {
    TncOptions options;
    options.settings = nodusTncDefaults();
    options.pacing = false;
    // NODUS's own TNC: its frames of 256 bytes, which the sizes below count in.
    options.settings = nodusTncDefaults();
    options.settings.mycall = "IK0ABC";
    tnc = std::make_unique<SoftwareTnc>(
        clock, std::make_unique<AgwRadio>(std::make_unique<TcpLink>("127.0.0.1", server.port, clock), 0),
        options);
  }

  // What the server sends, once it has reached the TNC's socket.
  void reply(char kind, const std::string& from, const std::string& to, const std::string& data) {
    server.reply(kind, from, to, data);
    arrived();
  }
  void arrived() {
    WaitSet w;
    tnc->addWaits(w);
    poll(w.fds.data(), w.fds.size(), 1000);
  }
  std::string drain() {
    std::string s;
    while (tnc->bytesWaiting() > 0) s += char(tnc->readByte());
    return s;
  }
  void type(const std::string& s) {
    for (char c : s) ASSERT_TRUE(tnc->write(std::string(1, c)));
  }
  // The client's first words and the server's answers, up to the banner.
  // A TNC switched on with the server there is off until the call is
  // registered; one that has signed on stays on meanwhile.
  std::string registerClient(bool signedOn = false) {
    EXPECT_TRUE(server.accept());
    tnc->service();
    const std::vector<AgwFrame> hello = server.frames();
    EXPECT_EQ(hello.size(), 3u);
    if (hello.size() != 3) return {};
    EXPECT_EQ(hello[0].kind, 'R');
    EXPECT_EQ(hello[1].kind, 'G');
    EXPECT_EQ(hello[2].kind, 'X');
    EXPECT_EQ(hello[2].from, "IK0ABC");
    reply('R', "", "", "\xd5\x07\0\0\x7f\0\0\0"s);
    reply('G', "", "", "1;Port1 first soundcard mono;Port2 INVALID CHANNEL;\0"s);
    EXPECT_EQ(tnc->cts(), signedOn) << "clear-to-send before the call is registered";
    reply('X', "IK0ABC", "", "\x01");
    const std::string banner = drain();
    EXPECT_EQ(server.kinds(), "k") << "raw frames asked for, to know who is heard";
    return banner;
  }
  void up() {
    tnc->open(kSettings);
    registerClient();
  }
  void connectTo(const std::string& call) {
    type("c " + call + "\r");
    drain();
    server.frames();
    reply('C', call, "IK0ABC", "*** CONNECTED With Station " + call + "\r\0"s);
    drain();
  }

  TestClock clock;
  AgwServer server;
  std::unique_ptr<SoftwareTnc> tnc;
};

TEST_F(AgwTncTest, SignsOnOnceTheServerHasRegisteredTheCall) {
  tnc->open(kSettings);
  const std::string banner = registerClient();
  EXPECT_EQ(banner, "TNC-2 software on AGWPE 127.0.0.1:" + std::to_string(server.port) +
                        " port 0, MYCALL IK0ABC. ? for help\rcmd:");
  EXPECT_TRUE(tnc->cts());
  EXPECT_FALSE(tnc->dcd());
}

TEST_F(AgwTncTest, ConnectsOutAndInAndEndsAsATnc2Does) {
  up();
  type("c n0b\r");
  EXPECT_EQ(drain(), "c n0b\r");  // the answer comes over the air
  std::vector<AgwFrame> sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'C', 0, "IK0ABC", "N0B", ""}));
  // The indication in pieces, as TCP may deliver it.
  const std::string indication =
      encodeAgw({0, 'C', 0, "N0B", "IK0ABC", "*** CONNECTED With Station N0B\r\0"s});
  for (size_t at = 0; at < indication.size(); at += 7) {
    server.sendBytes(indication.substr(at, 7));
    arrived();
    tnc->service();
  }
  EXPECT_EQ(drain(), "*** CONNECTED to N0B\r");
  EXPECT_TRUE(tnc->dcd());
  reply('D', "N0B", "IK0ABC", "ciao\r\0\x03"s);
  EXPECT_EQ(drain(), "ciao\r\0\x03"s);
  reply('d', "N0B", "IK0ABC", "*** DISCONNECTED From Station N0B\r\0"s);
  EXPECT_EQ(drain(), "\r*** DISCONNECTED\rcmd:");  // on a line of its own
  EXPECT_FALSE(tnc->dcd());

  type("c n0z via ir0aaa,ir0bbb-2\r");
  drain();
  sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'v', 0, "IK0ABC", "N0Z", "\x02IR0AAA\0\0\0\0IR0BBB-2\0\0"s}));
  reply('d', "N0Z", "IK0ABC", "*** DISCONNECTED RETRYOUT With N0Z\r\0"s);
  EXPECT_EQ(drain(), "*** retry count exceeded\r*** DISCONNECTED\rcmd:");

  // A station calling in, as the BBS waits for; a second one is sent away.
  reply('C', "N0C", "IK0ABC", "*** CONNECTED To Station IK0ABC\r\0"s);
  EXPECT_EQ(drain(), "\r*** CONNECTED to N0C\r");
  EXPECT_TRUE(tnc->dcd());
  reply('C', "N0D", "IK0ABC", "*** CONNECTED To Station IK0ABC\r\0"s);
  EXPECT_EQ(drain(), "");
  sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'd', 0, "IK0ABC", "N0D", ""}));
}

TEST_F(AgwTncTest, ADisconnectWaitsUntilWhatWasSentIsAcknowledged) {
  up();
  connectTo("N0B");
  type("73\r");
  clock.t += 1.0;  // the guarded escape and "d", as disconnectLink sends them
  type("\x03");
  clock.t += 0.4;
  type("\x03");
  clock.t += 0.4;
  type("\x03");
  clock.t += 2.0;
  type("d\r");
  std::vector<AgwFrame> sent = server.frames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0].kind, 'D');
  EXPECT_EQ(sent[0].data, "73\r");
  EXPECT_EQ(sent[1].kind, 'Y') << "no disconnect before the data is acknowledged";
  reply('Y', "IK0ABC", "N0B", "\x01\0\0\0"s);
  tnc->service();
  EXPECT_EQ(server.kinds(20), "");
  clock.t += AgwRadio::kPollEvery;
  tnc->service();
  EXPECT_EQ(server.kinds(), "Y");
  reply('Y', "IK0ABC", "N0B", "\0\0\0\0"s);
  tnc->service();
  sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'd', 0, "IK0ABC", "N0B", ""}));
  EXPECT_TRUE(tnc->dcd());  // until the far end has answered
  reply('d', "N0B", "IK0ABC", "*** DISCONNECTED From Station N0B\r\0"s);
  EXPECT_NE(drain().find("*** DISCONNECTED\rcmd:"), std::string::npos);
  EXPECT_FALSE(tnc->dcd());
}

// A second D does not wait: whether the 'd' still waited for the data or
// has gone, the link ends for the program at once, and the server's late
// answer finds nothing to end.
TEST_F(AgwTncTest, ASecondDisconnectEndsTheLinkAtOnce) {
  struct Case {
    const char* what;
    bool drained;  // the data was acknowledged and the 'd' went before the second D
  };
  const Case cases[] = {{"the data awaits its acknowledgement", false}, {"the 'd' has gone", true}};
  up();
  for (const Case& c : cases) {
    connectTo("N0B");
    type("73\r\x03");
    type("d\r");
    EXPECT_EQ(server.kinds(), "DY") << c.what;
    if (c.drained) {
      reply('Y', "IK0ABC", "N0B", "\0\0\0\0"s);
      tnc->service();
      EXPECT_EQ(server.kinds(), "d") << c.what;
    }
    EXPECT_TRUE(tnc->dcd()) << c.what;
    drain();
    type("d\r");
    EXPECT_EQ(drain(), "d\r*** DISCONNECTED\rcmd:") << c.what;
    EXPECT_FALSE(tnc->dcd()) << c.what;
    std::vector<AgwFrame> expected;
    if (!c.drained) expected.push_back({0, 'd', 0, "IK0ABC", "N0B", ""});  // it goes now
    EXPECT_EQ(server.frames(c.drained ? 50 : 2000), expected) << c.what;
    reply('Y', "IK0ABC", "N0B", "\0\0\0\0"s);
    reply('d', "N0B", "IK0ABC", "*** DISCONNECTED From Station N0B\r\0"s);
    tnc->service();
    EXPECT_EQ(drain(), "") << c.what << ": the late answer is not shown";
    EXPECT_EQ(server.kinds(50), "") << c.what;
  }
}

TEST_F(AgwTncTest, GathersTheProgramsBytesIntoFramesOfPaclen) {
  up();
  type("conm t\r");  // as the program sets it: bytes, not lines
  drain();
  connectTo("N0B");
  // Three YAPP data packets written at once travel in whole frames.
  std::string packets;
  for (int i = 0; i < 3; ++i) packets += "\x02\x00"s + std::string(256, char('a' + i));
  ASSERT_TRUE(tnc->write(packets));
  std::vector<size_t> sizes;
  std::string data;
  auto collect = [&](int firstWithinMs = 2000) {
    for (const AgwFrame& f : server.frames(firstWithinMs))
      if (f.kind == 'D') {
        sizes.push_back(f.data.size());
        data += f.data;
        EXPECT_EQ(f.pid, 0xF0);
        EXPECT_EQ(f.to, "N0B");
      }
  };
  collect();
  EXPECT_EQ(sizes, (std::vector<size_t>{256, 256, 256}));
  clock.t += Packetiser::kGather * 0.8;
  tnc->service();
  collect(20);
  EXPECT_EQ(sizes.size(), 3u) << "the rest waits a moment for more";
  clock.t += Packetiser::kGather * 0.4;
  tnc->service();
  collect();
  EXPECT_EQ(sizes, (std::vector<size_t>{256, 256, 256, 6}));
  EXPECT_EQ(data, packets);

  type("pacl\r");  // in data mode this is data, not a command
  clock.t += 1;
  tnc->service();
  collect();
  EXPECT_EQ(data.substr(packets.size()), "pacl\r");
}

TEST_F(AgwTncTest, ClearToSendFollowsTheFramesTheServerHolds) {
  up();
  type("max 2\r");
  drain();
  connectTo("N0B");
  // Up to two windows of frames are outstanding before clear-to-send drops.
  const std::string frame(256, 'x');
  int written = 0;
  while (tnc->cts() && written < 20) {
    ASSERT_TRUE(tnc->write(frame));
    ++written;
  }
  EXPECT_EQ(written, 2 * AgwRadio::kWindowsInHand + 1);
  std::string kinds = server.kinds();
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'D'), written);
  EXPECT_EQ(std::count(kinds.begin(), kinds.end(), 'Y'), 1) << "one question at a time";
  // The server still holds them all: clear-to-send stays off.
  reply('Y', "IK0ABC", "N0B", "\x05\0\0\0"s);
  EXPECT_FALSE(tnc->cts());
  // A write waits in the link's own clear-to-send wait, then reports the
  // device time-out; the radio asks again meanwhile.
  EXPECT_FALSE(tnc->write("y"));
  EXPECT_EQ(server.kinds(), "Y");
  // Acknowledged: room again.
  reply('Y', "IK0ABC", "N0B", "\x02\0\0\0"s);
  EXPECT_TRUE(tnc->cts());
}

TEST_F(AgwTncTest, ARefusedCallIsToldAndTheTncAnswersMeanwhile) {
  tnc->open(kSettings);
  ASSERT_TRUE(server.accept());
  tnc->service();
  server.frames();
  reply('X', "IK0ABC", "", "\0"s);
  const std::string told = drain();
  EXPECT_NE(told.find("*** AGWPE 127.0.0.1:" + std::to_string(server.port) +
                      " refuses the call IK0ABC (in use by another program?): trying again every 5 s\r"),
            std::string::npos)
      << told;
  // Its own banner first, since the radio never came up; then the prompt.
  EXPECT_EQ(told.rfind("TNC-2 software, MYCALL IK0ABC. ? for help\r", 0), 0u) << told;
  EXPECT_EQ(told.substr(told.size() - 5), "\rcmd:");
  EXPECT_TRUE(tnc->cts());
  EXPECT_NE(tnc->whyNoCts().find("refuses the call IK0ABC"), std::string::npos) << tnc->whyNoCts();
  // It tries again a few seconds later, and signs on once accepted.
  server.drop();
  clock.t += AgwRadio::kRetry - 0.1;
  tnc->service();
  EXPECT_FALSE(server.calling());
  clock.t += 0.2;
  tnc->service();
  EXPECT_NE(registerClient(true).find("MYCALL IK0ABC. ? for help\rcmd:"), std::string::npos);
  EXPECT_TRUE(tnc->cts());
  EXPECT_EQ(tnc->whyNoCts(), "");
}

TEST_F(AgwTncTest, TheServerGoingAwayEndsTheConnectionAndItsComingBackSignsOnAgain) {
  up();
  connectTo("N0B");
  reply('D', "N0B", "IK0ABC", "parte del file");
  EXPECT_EQ(drain(), "parte del file");
  server.drop();
  arrived();
  EXPECT_EQ(drain(), "") << "the carrier drops before the message comes";
  EXPECT_FALSE(tnc->dcd());
  clock.t += SoftwareTnc::kLostNoteDelay;
  const std::string why = "*** AGWPE 127.0.0.1:" + std::to_string(server.port) +
                          " lost (the TNC link was closed by the other end): trying again every 5 s";
  EXPECT_EQ(drain(), "\r" + why + "\rcmd:");
  EXPECT_FALSE(tnc->dcd());
  // The TNC itself is still on: a line typed is answered at once, and a
  // connect is refused with the reason.
  EXPECT_TRUE(tnc->cts());
  type("mon\r");
  const std::string answer = drain();
  EXPECT_EQ(answer.rfind("mon\rMONITOR", 0), 0u) << answer;
  EXPECT_EQ(answer.substr(answer.size() - 5), "\rcmd:") << answer;
  type("c n0b\r");
  EXPECT_EQ(drain(), "c n0b\rNot while the radio is away\r" + why + "\rcmd:");
  // Refused attempts meanwhile are not told again.
  for (int i = 0; i < 3; ++i) {
    clock.t += AgwRadio::kRetry;
    tnc->service();
    ASSERT_TRUE(server.accept());
    server.drop();
    arrived();
    tnc->service();
  }
  EXPECT_EQ(drain(), "");
  clock.t += AgwRadio::kRetry;
  tnc->service();
  EXPECT_EQ(registerClient(true), "\rTNC-2 software on AGWPE 127.0.0.1:" + std::to_string(server.port) +
                                      " port 0, MYCALL IK0ABC. ? for help\rcmd:");
  EXPECT_TRUE(tnc->cts());
  EXPECT_FALSE(tnc->dcd());
}

// Sends as much of `wire` as the socket takes now; what went is cut off.
void sendWhatGoes(int fd, std::string& wire) {
  const ssize_t n = ::send(fd, wire.data(), wire.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (n > 0) wire.erase(0, size_t(n));
}

// A server sending data as fast as it can to a program that does not read:
// the TNC takes only what it has room for and the rest stays with the
// server; once the program reads, every byte arrives, in order.
TEST_F(AgwTncTest, AFloodIsTakenOnlyAsTheProgramReadsItAndArrivesWhole) {
  up();
  connectTo("N0B");
  std::string sent, wire;
  auto more = [&] {
    std::string data;
    for (int i = 0; i < 256; ++i) data += char('A' + (sent.size() + size_t(i)) % 23);
    sent += data;
    wire += encodeAgw({0, 'D', 0xF0, "N0B", "IK0ABC", data});
  };
  constexpr size_t kFar = size_t(64) << 20;
  int stalled = 0;
  while (stalled < 50 && sent.size() < kFar) {
    while (wire.size() < 65536) more();
    const size_t before = wire.size();
    sendWhatGoes(server.conn(), wire);
    stalled = wire.size() == before ? stalled + 1 : 0;
    if (stalled > 0) poll(nullptr, 0, 1);
    tnc->service();
  }
  EXPECT_EQ(stalled, 50) << sent.size() << " bytes taken with nobody reading";
  EXPECT_LE(tnc->bytesWaiting(), int(SoftwareTnc::kQueue));
  std::string got;
  for (int i = 0; i < 100000 && got.size() < sent.size(); ++i) {
    sendWhatGoes(server.conn(), wire);
    const std::string piece = drain();
    got += piece;
    if (piece.empty()) arrived();
  }
  EXPECT_EQ(got.size(), sent.size());
  EXPECT_TRUE(got == sent) << "the bytes arrived out of order";
}

// Stations calling without end are each sent away; a server that then does
// not read those answers is dropped instead of queued for, and dialled again.
TEST_F(AgwTncTest, AServerThatDoesNotReadIsDroppedAndDialledAgain) {
  up();
  connectTo("N0B");
  const int small = 4096;
  setsockopt(server.conn(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  std::string wire, told;
  constexpr size_t kFar = size_t(64) << 20;
  size_t calls = 0;
  for (int i = 0; i < 200000 && tnc->dcd() && calls < kFar / 36; ++i) {
    while (wire.size() < 65536) {
      wire += encodeAgw({0, 'C', 0, "N" + std::to_string(calls % 1000) + "X", "IK0ABC", ""});
      ++calls;
    }
    sendWhatGoes(server.conn(), wire);
    tnc->service();
    told += drain();
  }
  EXPECT_FALSE(tnc->dcd()) << calls << " calls";
  clock.t += SoftwareTnc::kLostNoteDelay;
  told += drain();
  EXPECT_NE(
      told.find("*** AGWPE 127.0.0.1:" + std::to_string(server.port) + " does not read what it is sent"),
      std::string::npos)
      << told.substr(0, 200);
  server.drop();
  clock.t += AgwRadio::kRetry;
  tnc->service();
  EXPECT_NE(registerClient(true).find("MYCALL IK0ABC. ? for help\rcmd:"), std::string::npos);
}

// A raw frame as Direwolf sends it: a byte for the TNC, then the AX.25 frame.
std::string raw(const Ax25Frame& f) { return std::string(1, '\0') + encodeAx25(f); }

Ax25Frame uiFrame(const char* from, const char* to, std::vector<const char*> digis, int repeated,
                  const std::string& text) {
  Ax25Frame f;
  f.source = *parseCall(from);
  f.dest = *parseCall(to);
  for (size_t i = 0; i < digis.size(); ++i) {
    f.digis.push_back(*parseCall(digis[i]));
    f.digis.back().flag = int(i) < repeated;
  }
  f.info = text;
  return f;
}

TEST_F(AgwTncTest, RawFramesShowTheTnc2MonitorLineAndFillMheardWhetherOrNotMonitorIsOn) {
  up();
  reply('K', "N0C", "CQ", raw(uiFrame("N0C", "CQ", {"IR0DIG", "IR0RPT-7"}, 1, "CQ da N0C\r")));
  EXPECT_EQ(drain(), "") << "MONITOR is OFF";
  type("mon on\r");
  EXPECT_EQ(drain(), "mon on\rMONITOR was OFF\rcmd:");
  EXPECT_EQ(server.kinds(20), "") << "the raw frames are on already";
  reply('K', "N0D", "CQ", raw(uiFrame("N0D", "CQ", {"IR0DIG"}, 1, "hello\r")));
  EXPECT_EQ(drain(), "\rN0D>CQ,IR0DIG*:hello\r");
  reply('K', "N0E", "ID", raw(uiFrame("N0E", "ID", {}, 0, "N0E")));
  EXPECT_EQ(drain(), "N0E>ID:N0E\r");
  type("mrpt off\r");
  drain();
  reply('K', "N0D", "CQ", raw(uiFrame("N0D", "CQ", {"IR0DIG"}, 1, "again")));
  EXPECT_EQ(drain(), "\rN0D>CQ:again\r");
  type("mh\r");
  EXPECT_EQ(drain(), "mh\rN0D*\rN0E\rN0C*\rcmd:");
  type("mhc\r");
  type("mh\r");
  EXPECT_EQ(drain(), "mhc\rcmd:mh\rcmd:");
  // Connected, MCON OFF: the connection's bytes alone.
  connectTo("N0B");
  reply('K', "N0D", "CQ", raw(uiFrame("N0D", "CQ", {}, 0, "busy channel")));
  reply('D', "N0B", "IK0ABC", "ciao\r");
  EXPECT_EQ(drain(), "ciao\r");
  type("\x03");
  clock.t += 1;
  drain();
  type("mh\r");
  EXPECT_EQ(drain(), "mh\rN0D\rcmd:");
}

TEST_F(AgwTncTest, UnprotoLinesGoAsUiFramesToThePath) {
  up();
  type("k\r");
  drain();
  type("CQ CQ de IK0ABC\r");
  std::vector<AgwFrame> sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'M', 0xF0, "IK0ABC", "CQ", "CQ CQ de IK0ABC\r"}));
  type("\x03");
  EXPECT_EQ(drain(), "\rcmd:");
  type("un cq v ir0dig,ir0rpt-7\r");
  type("cr off\r");
  type("k\r");
  type("ciao\r");
  sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'V', 0xF0, "IK0ABC", "CQ", "\x02IR0DIG\0\0\0\0IR0RPT-7\0\0ciao"s}));
}

TEST_F(AgwTncTest, ConokOffEndsACallAtOnceAndADmToOurCallIsBusy) {
  up();
  type("cono off\r");
  EXPECT_EQ(drain(), "cono off\rCONOK was ON\rcmd:");
  // The call heard first (its path), then Direwolf's indication.
  Ax25Frame sabm = uiFrame("N0C", "IK0ABC", {"IR0DIG"}, 1, "");
  sabm.type = Ax25Type::SABM;
  reply('K', "N0C", "IK0ABC", raw(sabm));
  EXPECT_EQ(drain(), "");
  reply('C', "N0C", "IK0ABC", "*** CONNECTED To Station IK0ABC\r\0"s);
  EXPECT_EQ(drain(), "\r*** connect request: N0C VIA IR0DIG\r");
  EXPECT_FALSE(tnc->dcd());
  std::vector<AgwFrame> sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'd', 0, "IK0ABC", "N0C", ""}));
  reply('d', "N0C", "IK0ABC", "*** DISCONNECTED From Station N0C\r\0"s);
  EXPECT_EQ(drain(), "") << "no connection to end";
  // A station that answers our call with DM.
  type("c n0b\r");
  drain();
  server.frames();
  reply('d', "N0B", "IK0ABC", "*** DISCONNECTED From Station N0B\r\0"s);
  EXPECT_EQ(drain(), "*** N0B busy\r*** DISCONNECTED\rcmd:");
  // CONOK ON again: a call through a digipeater is shown with its path.
  type("cono on\r");
  drain();
  reply('K', "N0C", "IK0ABC", raw(sabm));
  EXPECT_EQ(drain(), "");
  reply('C', "N0C", "IK0ABC", "*** CONNECTED To Station IK0ABC\r\0"s);
  EXPECT_EQ(drain(), "\r*** CONNECTED to N0C VIA IR0DIG\r");
  EXPECT_TRUE(tnc->dcd());
}

// MYALIAS is registered as a second call: a station connecting to it is
// answered, the connection runs under it, and a new alias (or none) changes
// the registration.
TEST_F(AgwTncTest, MyaliasIsRegisteredAndAConnectionToItRunsUnderIt) {
  up();
  type("mya ir0nod\r");
  EXPECT_EQ(drain(), "mya ir0nod\rMYALIAS was \rcmd:");
  std::vector<AgwFrame> sent = server.frames();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'X', 0, "IR0NOD", "", ""}));
  reply('X', "IR0NOD", "", "\x01");
  EXPECT_EQ(drain(), "");
  EXPECT_TRUE(tnc->cts());
  reply('C', "N0C", "IR0NOD", "*** CONNECTED To Station N0C\r\0"s);
  EXPECT_EQ(drain(), "\r*** CONNECTED to N0C\r");
  EXPECT_TRUE(tnc->dcd());
  type("ciao\r");
  clock.t += 1;
  tnc->service();
  sent = server.frames();
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(sent[0], (AgwFrame{0, 'D', 0xF0, "IR0NOD", "N0C", "ciao\r"}));
  for (const AgwFrame& f : sent) EXPECT_EQ(f.from, "IR0NOD") << f.kind;
  reply('d', "N0C", "IR0NOD", "*** DISCONNECTED From Station N0C\r\0"s);
  EXPECT_NE(drain().find("*** DISCONNECTED"), std::string::npos);

  type("mya ir0bbs\r");
  sent = server.frames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'x', 0, "IR0NOD", "", ""}));
  EXPECT_EQ(sent[1], (AgwFrame{0, 'X', 0, "IR0BBS", "", ""}));
  // A server that will not take the alias: the TNC goes on under MYCALL.
  reply('X', "IR0BBS", "", "\0"s);
  EXPECT_EQ(drain(), "mya ir0bbs\rMYALIAS was IR0NOD\rcmd:\r*** AGWPE rifiuta MYALIAS IR0BBS\r");
  EXPECT_TRUE(tnc->cts());
  EXPECT_FALSE(server.calling()) << "the server is not dropped";
  type("mya ik0abc\r");
  EXPECT_EQ(server.kinds(50), "") << "MYCALL is registered already";
  type("mya %\r");
  EXPECT_EQ(server.kinds(50), "");
}

TEST_F(AgwTncTest, MycallChangesTheRegistration) {
  up();
  type("my ik0abc-7\r");
  EXPECT_EQ(drain(), "my ik0abc-7\rMYCALL was IK0ABC\rcmd:");
  const std::vector<AgwFrame> sent = server.frames();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0], (AgwFrame{0, 'x', 0, "IK0ABC", "", ""}));
  EXPECT_EQ(sent[1], (AgwFrame{0, 'X', 0, "IK0ABC-7", "", ""}));
  reply('X', "IK0ABC-7", "", "\x01");
  EXPECT_EQ(drain(), "");
  type("c n0b\r");
  EXPECT_EQ(server.frames().at(0).from, "IK0ABC-7");
}

}  // namespace
}  // namespace nodus::test
