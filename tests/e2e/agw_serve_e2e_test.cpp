// nodus-tnc serving AGWPE over the KISS port of one Direwolf of the rig,
// against that Direwolf's own AGWPE port: the same requests to both, the
// answers compared frame by frame (kind, calls, data) but for what is each
// server's own (its version, its port texts, the time of day in the
// monitor); a test station on the other Direwolf sends and takes the
// frames on the air. NODUS itself as an AGWPE client of it, clean and with
// one transmission in ten lost. And what is ours alone: a call another
// client holds refused, and the one-line refusal over an AGWPE radio.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "direwolf_steps.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "platform/link/agw_codec.h"
#include "served_tnc.h"
#include "tmux_terminal.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus {
void PrintTo(const AgwFrame& f, std::ostream* os) {
  *os << "'" << f.kind << "' " << f.from << ">" << f.to << " " << ::testing::PrintToString(f.data);
}
}  // namespace nodus

namespace nodus::test {
namespace {

using namespace std::string_literals;

constexpr const char* kClientCall = "IK0ABC";
constexpr const char* kStationCall = "N0B";
constexpr double kLimit = 20;

// A client of an AGWPE port on loopback, with bounded waits.
class AgwClient {
 public:
  explicit AgwClient(int port) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("no AGWPE port at " + std::to_string(port));
  }
  ~AgwClient() { ::close(fd_); }
  void put(const AgwFrame& f) {
    const std::string bytes = encodeAgw(f);
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // Frames as they come, until `done` holds for one (or for none: until
  // `seconds` pass).
  std::vector<AgwFrame> take(double seconds, const std::function<bool(const AgwFrame&)>& done = {}) {
    std::vector<AgwFrame> got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      AgwDecoded d = decodeAgw(in_);
      in_.erase(0, d.used);
      for (AgwFrame& f : d.frames) {
        got.push_back(f);
        if (done && done(f)) return got;
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) return got;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, int(left.count())) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) return got;
      in_.append(buf, size_t(n));
    }
  }
  // The first frame of `kind` within the limit (kind 0 when none came).
  AgwFrame await(char kind) {
    std::vector<AgwFrame> got = take(kLimit, [&](const AgwFrame& f) { return f.kind == kind; });
    return !got.empty() && got.back().kind == kind ? got.back() : AgwFrame{};
  }

 private:
  int fd_ = -1;
  std::string in_;
};

// What of an answer both servers give alike: the time of day of a monitor
// text left out, the version and the capabilities reduced to their length,
// the ports to their number and the first one's name (Direwolf names every
// channel it could have, "Port2 INVALID CHANNEL;" and on).
AgwFrame comparable(AgwFrame f) {
  if (f.kind == 'R' || f.kind == 'g') f.data = std::to_string(f.data.size()) + " bytes";
  if (f.kind == 'G') f.data = f.data.substr(0, f.data.find(' '));
  static const std::regex time("\\[[0-9]{2}:[0-9]{2}:[0-9]{2}\\]");
  if (std::string("IUST").find(f.kind) != std::string::npos)
    f.data = std::regex_replace(f.data, time, "[time]");
  // Direwolf sends its UI frames with both C bits alike, as AX.25 1.x did
  // ("PF"); ours go as the commands of AX.25 2.x.
  if (f.kind == 'T') f.data = std::regex_replace(f.data, std::regex(" PF="), " P=");
  return f;
}

// One session of requests on the port, the test station answering on the
// air; the comparable answers in order.
std::vector<AgwFrame> session(int port, AgwStation& station) {
  std::vector<AgwFrame> out;
  AgwClient c(port);
  auto answer = [&](const AgwFrame& request, char kind) {
    c.put(request);
    out.push_back(comparable(c.await(kind)));
  };
  answer({0, 'R', 0, "", "", ""}, 'R');
  answer({0, 'G', 0, "", "", ""}, 'G');
  answer({0, 'g', 0, "", "", ""}, 'g');
  answer({0, 'X', 0, kClientCall, "", ""}, 'X');
  answer({0, 'X', 0, kClientCall, "", ""}, 'X');
  answer({0, 'y', 0, "", "", ""}, 'y');

  // The monitor and the raw frames: a UI frame heard, ours sent.
  c.put({0, 'm', 0, "", "", ""});
  c.put({0, 'k', 0, "", "", ""});
  // Sent again while not heard: on a loaded machine a receiver may miss the
  // channel's audio, a loss that is neither server's.
  std::vector<AgwFrame> heard;
  for (int attempt = 0; attempt < 4 && heard.empty(); ++attempt) {
    station.sendUi("CQ", "cq de N0B");
    heard = c.take(kLimit / 4, [](const AgwFrame& f) { return f.kind == 'U'; });
    if (heard.empty() || heard.back().kind != 'U') heard.clear();
  }
  for (const AgwFrame& f : heard) out.push_back(comparable(f));
  c.put({0, 'M', 0, kClientCall, "BEACON", "beacon de IK0ABC"});
  out.push_back(comparable(c.await('T')));
  EXPECT_TRUE(station.awaitUi(kClientCall, "BEACON", "beacon de", kLimit)) << port;
  c.put({0, 'V', 0xF0, kClientCall, "ID",
         "\x01"
         "WIDE1-1\0\0\0"
         "via one"s});
  out.push_back(comparable(c.await('T')));
  EXPECT_TRUE(station.awaitUi(kClientCall, "ID", "via one", kLimit)) << port;
  c.put({0, 'm', 0, "", "", ""});
  c.put({0, 'k', 0, "", "", ""});

  // A connection: connected, a line each way, the outstanding frames, the
  // end.
  answer({0, 'C', 0, kClientCall, kStationCall, ""}, 'C');
  EXPECT_TRUE(station.waitConnected(kLimit));
  c.put({0, 'D', 0xF0, kClientCall, kStationCall, "hello from the client\r"});
  EXPECT_TRUE(station.awaitText("hello from the client\r", kLimit)) << station.received();
  station.send("hello from the station\r");
  out.push_back(comparable(c.await('D')));
  // Nothing outstanding once the station has acknowledged (asked until so).
  AgwFrame y;
  for (int i = 0; i < 50; ++i) {
    c.put({0, 'Y', 0, kClientCall, kStationCall, ""});
    y = c.await('Y');
    if (agwNumber(y.data) == 0) break;
    c.take(0.2);
  }
  out.push_back(comparable(y));
  answer({0, 'd', 0, kClientCall, kStationCall, ""}, 'd');
  EXPECT_TRUE(station.waitDisconnected(kLimit));
  return out;
}

// nodus-tnc on instance 0's KISS port, with the key-up time the rig's
// Direwolf has (in its memory, as a TNC-2 client would have set it).
std::unique_ptr<ServedTnc> serveAgw(DirewolfRig& rig, const std::filesystem::path& dir) {
  const std::string radio = "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
  std::filesystem::create_directories(dir / "state" / "nodus");
  std::ofstream(dir / "state" / "nodus" / (tncKey("nodus-tnc " + radio) + ".tnc")) << "TXDELAY 10\n";
  return std::make_unique<ServedTnc>(radio, "IK0TNC", "agw://127.0.0.1:0", dir);
}

class AgwServeE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    dir = makeTempFolder("nodus-agw");
    rig = std::make_unique<DirewolfRig>();
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
    station->watchChannel();
  }
  void TearDown() override {
    station.reset();
    rig.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }
  std::unique_ptr<ServedTnc> serveAgw() { return nodus::test::serveAgw(*rig, dir); }

  std::filesystem::path dir;
  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<AgwStation> station;
};

TEST_F(AgwServeE2e, AnswersTheSameRequestsAsDirewolfsOwnPort) {
  const std::vector<AgwFrame> direwolfs = session(rig->agwPort(0), *station);
  auto tnc = serveAgw();
  const std::vector<AgwFrame> ours = session(tnc->port(), *station);
  EXPECT_EQ(ours, direwolfs) << rig->channelLog() << rig->log(0);
  // The station's Direwolf saw our link's frames as it expects them.
  EXPECT_FALSE(has(rig->log(1), "Protocol Error")) << rig->log(1);
  EXPECT_EQ(tnc->program().stop(15), 0) << tnc->program().log();
}

TEST_F(AgwServeE2e, ACallAnotherClientHoldsIsRefusedAndTheStationsCallGoesToItsClientAlone) {
  auto tnc = serveAgw();
  auto client = std::make_unique<AgwClient>(tnc->port());
  AgwClient& a = *client;
  AgwClient b(tnc->port());
  a.put({0, 'X', 0, kClientCall, "", ""});
  EXPECT_EQ(a.await('X').data, "\x01");
  b.put({0, 'X', 0, kClientCall, "", ""});
  EXPECT_EQ(b.await('X').data, "\0"s);
  b.put({0, 'X', 0, "IK0DEF", "", ""});
  EXPECT_EQ(b.await('X').data, "\x01");
  b.put({0, 'm', 0, "", "", ""});
  ASSERT_TRUE(station->call(kClientCall, kLimit));
  EXPECT_EQ(a.await('C'),
            (AgwFrame{0, 'C', 0, kStationCall, kClientCall, "*** CONNECTED To Station N0B\r\0"s}));
  station->send("for a alone\r");
  EXPECT_EQ(a.await('D').data, "for a alone\r");
  // b sees the frames on its monitor, and no connection of its own.
  std::vector<AgwFrame> seen = b.take(1);
  for (const AgwFrame& f : seen) EXPECT_TRUE(std::string("IUST").find(f.kind) != std::string::npos) << f.kind;
  // a goes: its connection ends on the air.
  client.reset();
  EXPECT_TRUE(station->waitDisconnected(kLimit));
  EXPECT_TRUE(
      has(tnc->program().log(), "AGWPE client out \\(127\\.0\\.0\\.1:[0-9]+\\): it closed the connection"))
      << tnc->program().log();
}

// What a program on the pseudo-terminal reads until `text` comes (or the
// limit passes).
std::string readUntil(int fd, const std::string& text, double seconds) {
  std::string got;
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (got.find(text) == std::string::npos) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, int(left.count())) <= 0) continue;
    char buf[1024];
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

// One station, one channel: a TNC-2 program on a pseudo-terminal and two
// AGWPE clients on the same nodus-tnc, each with its own connections; the
// monitor reaches the client that asked for it alone.
TEST_F(AgwServeE2e, ATnc2ProgramAndTwoAgwpeClientsEachHaveTheirOwnConnections) {
  const std::string radio = "kiss://127.0.0.1:" + std::to_string(rig->kissPort(0));
  std::filesystem::create_directories(dir / "state" / "nodus");
  std::ofstream(dir / "state" / "nodus" / (tncKey("nodus-tnc " + radio) + ".tnc")) << "TXDELAY 10\n";
  const std::string pty = (dir / "tnc").string();
  ChildProgram tnc({NODUS_TNC_BINARY, "--radio", radio, "--mycall", "IK0TNC", "--serve", "pty:" + pty,
                    "--serve", "agw://127.0.0.1:0", "-v"},
                   dir, "nodus-tnc");
  std::smatch m;
  const std::string log = tnc.waitForLog("serving AGWPE on 127\\.0\\.0\\.1:[0-9]+", 10);
  ASSERT_TRUE(std::regex_search(log, m, std::regex("AGWPE on 127\\.0\\.0\\.1:([0-9]+)"))) << log;
  AgwClient a(std::stoi(m[1])), b(std::stoi(m[1]));
  a.put({0, 'X', 0, kClientCall, "", ""});
  ASSERT_EQ(a.await('X').data, "\x01");
  a.put({0, 'm', 0, "", "", ""});
  const int fd = ::open(pty.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(fd, 0) << tnc.log();

  // The TNC-2 program connects from MYCALL; the clients see no connection of theirs.
  const std::string connect = "c N0B\r";
  ASSERT_EQ(::write(fd, connect.data(), connect.size()), ssize_t(connect.size()));
  EXPECT_TRUE(has(readUntil(fd, "*** CONNECTED to N0B", kLimit), "\\*\\*\\* CONNECTED to N0B")) << tnc.log();
  ASSERT_TRUE(station->waitConnected(kLimit));
  station->send("for the TNC-2\r");
  EXPECT_TRUE(has(readUntil(fd, "for the TNC-2", kLimit), "for the TNC-2"));

  // A second station calls the client's call: client a alone has it.
  AgwStation other(rig->agwPort(1), "N0C");
  ASSERT_TRUE(other.call(kClientCall, kLimit)) << tnc.log();
  std::vector<AgwFrame> seen = a.take(kLimit, [](const AgwFrame& f) { return f.kind == 'C'; });
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), (AgwFrame{0, 'C', 0, "N0C", kClientCall, "*** CONNECTED To Station N0C\r\0"s}));
  // Its monitor showed the TNC-2's connection, as frames of the channel.
  EXPECT_TRUE(std::any_of(seen.begin(), seen.end(), [](const AgwFrame& f) {
    return f.kind == 'I' && f.from == "N0B" && f.to == "IK0TNC";
  }));
  other.send("for client a\r");
  EXPECT_EQ(a.await('D').data, "for client a\r");
  // Client b asked for nothing and got nothing; the pty no call of N0C's.
  EXPECT_TRUE(b.take(0.5).empty());
  EXPECT_FALSE(has(readUntil(fd, "N0C", 0.5), "CONNECTED to N0C"));
  ::close(fd);
}

// The channel's loss: none, or one transmission in ten (fixed seed).
struct Loss {
  const char* name;
  int dropOneIn;
};
void PrintTo(const Loss& l, std::ostream* os) { *os << l.name; }

class NodusOnAgwServe : public ::testing::TestWithParam<Loss> {
 protected:
  static constexpr double kTransferLimit = 90;
  static constexpr double kConnectLimit = 40;
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    dir = makeTempFolder("nodus-agw");
    rig = std::make_unique<DirewolfRig>(GetParam().dropOneIn, 29);
    tnc = serveAgw(*rig, dir);
    const std::string device = "agw://127.0.0.1:" + std::to_string(tnc->port());
    term = std::make_unique<TmuxTerminal>(
        80, 25, NODUS_BINARY, std::vector<std::string>{"--device", device, "--mycall", kClientCall});
    const std::string s = term->waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
    ASSERT_TRUE(has(s, "TNC-2 software on AGWPE 127\\.0\\.0\\.1:[0-9]+ port 0, MYCALL IK0ABC")) << s;
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
  }
  void TearDown() override {
    if (rig) {
      EXPECT_EQ(protocolErrors(rig->log(1), GetParam().dropOneIn > 0), "");
    }
    station.reset();
    term.reset();
    tnc.reset();
    rig.reset();
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
  }

  std::filesystem::path dir;
  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<ServedTnc> tnc;
  std::unique_ptr<TmuxTerminal> term;
  std::unique_ptr<AgwStation> station;
};

// A chat line each way, 5 kB each way with YAPP, F2.
TEST_P(NodusOnAgwServe, ChatsAndSwapsFilesEachWay) {
  term->typeLine(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << term->screen() << tnc->program().log();
  const std::string s = term->waitFor("\\*\\*\\* CONNECTED to N0B");
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to N0B")) << s;
  chatEachWay(*term, *station, "ciao da IK0ABC su nodus-tnc", "ciao da N0B, 73", kConnectLimit);
  ASSERT_NO_FATAL_FAILURE(receiveWithF3(*term, *station, "RICEVO.BIN", content(5000, 1), kTransferLimit));
  ASSERT_NO_FATAL_FAILURE(sendWithF4(*term, *station, "INVIO.BIN", content(5000, 2), kTransferLimit));
  term->waitFor("Chiudo il File INVIO\\.BIN");
  disconnectWithF2(*term, *station, kConnectLimit);
}

// A station calls the call NODUS registered and visits the BBS: its help, a
// file fetched, B.
TEST_P(NodusOnAgwServe, AStationVisitsTheBbs) {
  const std::string readme = content(2000, 4);
  openBbsWith(*term, "LEGGIMI.BIN", readme);
  ASSERT_TRUE(station->call(kClientCall, kConnectLimit)) << term->screen() << tnc->program().log();
  ASSERT_NO_FATAL_FAILURE(askBbsHelp(*station, kConnectLimit));
  ASSERT_NO_FATAL_FAILURE(fetchWithYd(*term, *station, "LEGGIMI.BIN", readme, kTransferLimit));
  station->send("B\r");
  expectDisconnected(*term, *station, kConnectLimit);
}

INSTANTIATE_TEST_SUITE_P(Channel, NodusOnAgwServe, ::testing::Values(Loss{"clean", 0}, Loss{"lossy", 10}),
                         [](const ::testing::TestParamInfo<Loss>& i) { return std::string(i.param.name); });

TEST(AgwServeRefusal, AnAgwpeRadioRefusesToServeAgwpeInOneLine) {
  const std::filesystem::path dir = makeTempFolder("nodus-agw");
  {
    ChildProgram tnc(
        {NODUS_TNC_BINARY, "--radio", "agw://127.0.0.1:1", "--mycall", "IK0TNC", "--serve", "agw://0"}, dir,
        "nodus-tnc");
    const std::string log = tnc.waitForLog("\n", 10);
    EXPECT_EQ(tnc.stop(10), 2);
    EXPECT_EQ(tnc.log(),
              "nodus-tnc: --serve agw:// needs a KISS radio: an AGWPE server serves AGWPE itself\n");
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace nodus::test
