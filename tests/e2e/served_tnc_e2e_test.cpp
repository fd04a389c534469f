// nodus-tnc on the Direwolf rig: the software TNC on one Direwolf's AGWPE
// or KISS port, served over RFC 2217, with the real nodus binary in tmux as
// its client (--device rfc2217://) and the test station on the other
// Direwolf. NODUS in two processes, as a station with a TNC-2 on a cable:
// a connect, chat, 5 kB YAPP each way, the BBS, and a client that goes away
// mid-connection and comes back to find it. Then pyserial as an independent
// RFC 2217 client watching CTS and DCD, and picocom on the pty.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "direwolf_steps.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "served_tnc.h"
#include "tmux_terminal.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMycall = "IK0ABC";
constexpr const char* kStationCall = "IK0TST";
constexpr double kTransferLimit = 120;
constexpr double kConnectLimit = 60;
constexpr double kLogLimit = 30;

enum class Side { agw, kiss };
void PrintTo(Side s, std::ostream* os) { *os << (s == Side::agw ? "agw" : "kiss"); }

class ServedTncTest : public ::testing::Test {
 protected:
  void startRig() {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    dir = makeTempFolder("nodus-tnc");
    rig = std::make_unique<DirewolfRig>();
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
  }
  void serve(Side side, const std::string& where) {
    const std::string radio = side == Side::agw ? "agw://127.0.0.1:" + std::to_string(rig->agwPort(0))
                                                : "kiss://127.0.0.1:" + std::to_string(rig->kissPort(0));
    tnc = std::make_unique<ServedTnc>(radio, kMycall, where, dir);
  }
  void TearDown() override {
    term.reset();
    station.reset();
    tnc.reset();
    rig.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  std::string tncLog() { return tnc->program().log(); }

  fs::path dir;
  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<AgwStation> station;
  std::unique_ptr<ServedTnc> tnc;
  std::unique_ptr<TmuxTerminal> term;
};

// NODUS as the client, on either radio side.
class ServedTncE2e : public ServedTncTest, public ::testing::WithParamInterface<Side> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startRig());
    if (IsSkipped()) return;
    serve(GetParam(), "rfc2217://127.0.0.1:0");
    startNodus();
    // The TNC answers NODUS's set-up (its sign-on went to the first client,
    // NODUS's own probe of the port before the screen).
    const std::string s = term->waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
    ASSERT_TRUE(has(s, "cmd:conm t\nCONMODE was CONVERS\n")) << s << tncLog();
    if (GetParam() == Side::kiss) {
      // The key-up time the other Direwolf of the rig has.
      term->typeLine("tx 10");
      ASSERT_TRUE(has(term->waitFor("TXDELAY was 30"), "TXDELAY was 30")) << term->screen();
    }
  }
  void TearDown() override {
    // Our link's frames over KISS were all as the far Direwolf expects them.
    if (rig && GetParam() == Side::kiss) {
      EXPECT_EQ(protocolErrors(rig->log(1), false), "");
    }
    ServedTncTest::TearDown();
  }
  void startNodus() {
    term = std::make_unique<TmuxTerminal>(
        80, 25, NODUS_BINARY,
        std::vector<std::string>{"--device", "rfc2217://127.0.0.1:" + std::to_string(tnc->port())});
  }
};

TEST_P(ServedTncE2e, ChatAndFilesEachWayThenTheClientLeavesAndFindsTheConnectionAgain) {
  term->typeLine(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << term->screen();
  std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0TST");
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0TST")) << s;

  ASSERT_NO_FATAL_FAILURE(
      chatEachWay(*term, *station, "ciao da IK0ABC in due processi", "ciao da IK0TST, 73", kConnectLimit));
  ASSERT_NO_FATAL_FAILURE(receiveWithF3(*term, *station, "RICEVO.BIN", content(5000, 1), kTransferLimit));
  ASSERT_NO_FATAL_FAILURE(sendWithF4(*term, *station, "INVIO.BIN", content(5000, 2), kTransferLimit));
  station->send("grazie, 73\r");
  ASSERT_TRUE(has(term->waitFor("grazie, 73"), "grazie, 73")) << term->screen();

  // The client goes away: the connection stays on the air.
  term.reset();
  EXPECT_TRUE(has(tnc->program().waitForLog("client out", kLogLimit), "client out")) << tncLog();
  EXPECT_FALSE(station->waitDisconnected(2));

  startNodus();
  s = term->waitFor("il DCD e' ATTIVO");
  EXPECT_TRUE(has(s, "il DCD e' ATTIVO")) << s;
  station->send("sei ancora li'?\r");
  s = term->waitFor("sei ancora li'\\?");
  EXPECT_TRUE(has(s, "sei ancora li'\\?")) << s;
  term->typeLine("di nuovo qui");
  EXPECT_TRUE(station->awaitText("di nuovo qui\r", kConnectLimit)) << station->received();
  disconnectWithF2(*term, *station, kConnectLimit);
  s = tnc->program().waitForLog("disconnected from IK0TST", kLogLimit);
  EXPECT_TRUE(has(s, "client in from 127\\.0\\.0\\.1:[0-9]+\n(.*\n)*.*client out(.*\n)*.*client in")) << s;
  EXPECT_TRUE(has(s, "connected to IK0TST\n(.*\n)*.*disconnected from IK0TST")) << s;
}

TEST_P(ServedTncE2e, AVisitingStationUsesTheBbs) {
  const std::string readme = content(5000, 4);
  openBbsWith(*term, "LEGGIMI.BIN", readme);
  ASSERT_TRUE(station->call(kMycall, kConnectLimit)) << term->screen();
  ASSERT_TRUE(has(term->waitFor("\\*\\*\\* CONNECTED to IK0TST"), "\\*\\*\\* CONNECTED to IK0TST"))
      << term->screen();
  ASSERT_NO_FATAL_FAILURE(askBbsHelp(*station, kConnectLimit));
  ASSERT_NO_FATAL_FAILURE(fetchWithYd(*term, *station, "LEGGIMI.BIN", readme, kTransferLimit));
  station->disconnect();
  expectDisconnected(*term, *station, kConnectLimit);
}

INSTANTIATE_TEST_SUITE_P(Radio, ServedTncE2e, ::testing::Values(Side::agw, Side::kiss),
                         [](const ::testing::TestParamInfo<Side>& i) {
                           return i.param == Side::agw ? std::string("Agwpe") : "Kiss";
                         });

// Connects a second client and returns what it is told before it is closed.
std::string secondClientHears(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string heard;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    char buf[256];
    for (int i = 0; i < 100; ++i) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) != 1) continue;
      const ssize_t n = read(fd, buf, sizeof buf);
      if (n <= 0) return heard + "<closed>";
      heard.append(buf, size_t(n));
    }
  }
  close(fd);
  return heard;
}

class ServedTncLines : public ServedTncTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startRig());
    if (IsSkipped()) return;
    serve(Side::agw, "rfc2217://127.0.0.1:0");
  }
};

TEST_F(ServedTncLines, PyserialSeesCtsFollowThePowerAndDcdTheConnection) {
  const fs::path commands = dir / "commands.txt";
  std::ofstream(commands).flush();
  auto client = std::make_unique<ChildProgram>(
      std::vector<std::string>{"/usr/bin/python3", NODUS_E2E_DIR "/rfc2217_client.py",
                               "rfc2217://127.0.0.1:" + std::to_string(tnc->port()), commands.string()},
      dir, "pyserial", true);
  auto say = [&](const std::string& line) { std::ofstream(commands, std::ios::app) << line << "\n"; };
  // Each pattern is looked for after the one before.
  size_t from = 0;
  auto seen = [&](const std::string& pattern) {
    const std::regex re(pattern);
    std::smatch m;
    std::string rest;
    for (int i = 0; i < 600; ++i) {
      rest = client->log().substr(std::min(from, client->log().size()));
      if (std::regex_search(rest, m, re)) {
        from += size_t(m.position(0) + m.length(0));
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ADD_FAILURE() << "no " << pattern << " in\n" << rest << "\n" << tncLog();
    return false;
  };
  ASSERT_TRUE(seen("CTS=1 DCD=0\n")) << "pyserial opens the port and is told the lines";
  ASSERT_TRUE(seen("cmd:"));
  // One program at a time, as on a cable: a second is told why and closed.
  const std::string heard = secondClientHears(tnc->port());
  EXPECT_TRUE(
      has(heard, "^nodus-tnc: the TNC is in use by 127\\.0\\.0\\.1:[0-9]+; try again later\r\n<closed>$"))
      << heard;
  say(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << client->log();
  ASSERT_TRUE(seen("CTS=1 DCD=1\n"));
  station->disconnect();
  ASSERT_TRUE(seen("CTS=1 DCD=0\n"));

  // A parameter set by the client is kept for the radio side, as in a
  // TNC-2's battery-backed memory. NEWMODE OFF, a TNC-2's default, left the
  // TNC in converse mode after the disconnect: Ctrl-C first.
  say("\x03" "frack 5");
  ASSERT_TRUE(seen("FRACK was 3"));

  // The power: the radio side away and back.
  rig->stop(0);
  ASSERT_TRUE(seen("CTS=0 DCD=0\n"));
  rig->start(0);
  ASSERT_TRUE(seen("CTS=1 DCD=0\n"));

  // SIGTERM while connected: the station is disconnected first.
  say(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << client->log();
  ASSERT_TRUE(seen("CTS=1 DCD=1\n"));
  EXPECT_EQ(tnc->program().stop(20), 0) << tncLog();
  EXPECT_TRUE(station->waitDisconnected(kConnectLimit));
  EXPECT_TRUE(has(tncLog(), "ending the connection with IK0TST")) << tncLog();
  EXPECT_TRUE(has(tncLog(), "radio side down(.*\n)*.*radio side up")) << tncLog();
  const std::string memory = fileBytes(
      dir / "state" / "nodus" / ("nodus-tnc_agw___127.0.0.1_" + std::to_string(rig->agwPort(0)) + ".tnc"));
  EXPECT_TRUE(has(memory, "FRACK 5")) << memory;
}

TEST_F(ServedTncLines, PicocomOnThePtyReachesCmdAndConnects) {
  tnc.reset();
  const fs::path path = dir / "tnc";
  serve(Side::agw, "pty:" + path.string());
  ASSERT_TRUE(fs::is_symlink(path)) << tncLog();
  term = std::make_unique<TmuxTerminal>(80, 25, "/usr/bin/picocom",
                                        std::vector<std::string>{"--nolock", path.string()});
  ASSERT_TRUE(has(term->waitFor("Terminal ready"), "Terminal ready")) << term->screen();
  term->keys("Enter");
  ASSERT_TRUE(has(term->waitFor("cmd:"), "cmd:")) << term->screen();
  term->typeLine(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << term->screen();
  ASSERT_TRUE(has(term->waitFor("\\*\\*\\* CONNECTED to IK0TST"), "CONNECTED to IK0TST")) << term->screen();
  station->send("ciao picocom\r");
  EXPECT_TRUE(has(term->waitFor("ciao picocom"), "ciao picocom")) << term->screen();
  term.reset();
  EXPECT_EQ(tnc->program().stop(20), 0) << tncLog();
  EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << "the link goes with the program";
}

}  // namespace
}  // namespace nodus::test
