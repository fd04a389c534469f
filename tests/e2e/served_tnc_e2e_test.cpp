// nodus-tnc on the Direwolf rig: the software TNC on one Direwolf's AGWPE
// or KISS port, served over RFC 2217, with the real nodus binary in tmux as
// its client (--device rfc2217://) and the test station on the other
// Direwolf. NODUS in two processes, as a station with a TNC-2 on a cable:
// a connect, chat, 5 kB YAPP each way, the BBS, and a client that goes away
// mid-connection and comes back to find it. Then pyserial as an independent
// RFC 2217 client watching CTS and DCD, picocom and minicom on the pty;
// last, pyserial's flow control: a transfer that honours CTS leaves the
// next client a TNC that reads, a client that leaves with bytes unsent does
// not hold the next one back, and SIGTERM with data queued still ends the
// connection on the air.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "direwolf_steps.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "served_tnc.h"
#include "tmux_terminal.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMycall = "IK0ABC";
constexpr const char* kStationCall = "IK0TST";
constexpr double kTransferLimit = 120;
constexpr double kConnectLimit = 60;
constexpr double kLogLimit = 30;

class ServedTncTest : public ::testing::Test {
 protected:
  void startRig() {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    dir = makeTempFolder("nodus-tnc");
    rig = std::make_unique<DirewolfRig>();
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
  }
  void serve(Side side, const std::string& where, const std::vector<std::string>& memory = {}) {
    tnc = std::make_unique<ServedTnc>(radioOf(side, *rig), kMycall, where, dir, std::vector<std::string>{},
                                      memory);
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
    // Set once on the TNC for NODUS, as on a TNC-2 of its own: lines end
    // with CR alone, no XON/XOFF in its text, and command mode after a
    // disconnect.
    serve(GetParam(), "rfc2217://127.0.0.1:0", {"AUTOLF OFF", "XFLOW OFF", "NEWMODE ON"});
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

INSTANTIATE_TEST_SUITE_P(Radio, ServedTncE2e, ::testing::Values(Side::agw, Side::kiss), sideName);

class ServedTncLines : public ServedTncTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startRig());
    if (IsSkipped()) return;
    serve(Side::agw, "rfc2217://127.0.0.1:0");
  }
};

TEST_F(ServedTncLines, PyserialSeesCtsFollowThePowerAndDcdTheConnection) {
  Pyserial client(tnc->port(), dir, "pyserial");
  // Each pattern is looked for after the one before.
  auto seen = [&](const std::string& pattern) {
    if (client.seen(pattern)) return true;
    ADD_FAILURE() << "no " << pattern << " in\n" << client.log() << "\n" << tncLog();
    return false;
  };
  auto say = [&](const std::string& line) { client.say(line); };
  ASSERT_TRUE(seen("CTS=1 DCD=0\n")) << "pyserial opens the port and is told the lines";
  ASSERT_TRUE(seen("cmd:"));
  // One program at a time, as on a cable: a second is told why and closed.
  const std::string heard = TcpClient(tnc->port()).readUntil("<closed>", 5);
  EXPECT_TRUE(has(heard, "^nodus-tnc: the TNC is in use; try again later\r\n<closed>$")) << heard;
  say(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << client.log();
  ASSERT_TRUE(seen("CTS=1 DCD=1\n"));
  station->disconnect();
  ASSERT_TRUE(seen("CTS=1 DCD=0\n"));

  // A parameter set by the client is kept for the radio side, as in a
  // TNC-2's battery-backed memory. NEWMODE OFF, a TNC-2's default, left the
  // TNC in converse mode after the disconnect: Ctrl-C first.
  say("\x03"
      "frack 5");
  ASSERT_TRUE(seen("FRACK was 3"));

  // The power: the radio side away and back.
  rig->stop(0);
  ASSERT_TRUE(seen("CTS=0 DCD=0\n"));
  rig->start(0);
  ASSERT_TRUE(seen("CTS=1 DCD=0\n"));

  // SIGTERM while connected: the station is disconnected first.
  say(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << client.log();
  ASSERT_TRUE(seen("CTS=1 DCD=1\n"));
  EXPECT_EQ(tnc->program().stop(20), 0) << tncLog();
  EXPECT_TRUE(station->waitDisconnected(kConnectLimit));
  EXPECT_TRUE(has(tncLog(), "ending the connection with IK0TST")) << tncLog();
  EXPECT_TRUE(has(tncLog(), "radio side down(.*\n)*.*radio side up")) << tncLog();
  const std::string memory = fileBytes(
      dir / "state" / "nodus" / ("nodus-tnc_agw___127.0.0.1_" + std::to_string(rig->agwPort(0)) + ".tnc"));
  EXPECT_TRUE(has(memory, "FRACK 5")) << memory;
}

// nodus-tnc on a plain TCP port, as emulators and most programs take it.
class ServedTncTcp : public ServedTncTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startRig());
    if (IsSkipped()) return;
    radio = radioOf(Side::agw, *rig);
    memory = dir / "state" / "nodus" / ("nodus-tnc_" + tncKey(radio) + ".tnc");
  }
  // nodus-tnc with `mycall` (none when empty), its log read afresh for the
  // port.
  void start(const std::string& mycall) {
    tnc.reset();
    fs::remove(dir / "nodus-tnc.log");
    tnc = std::make_unique<ServedTnc>(radio, mycall, "tcp://127.0.0.1:0", dir);
  }
  std::string radio;
  fs::path memory;
};

// The TNC-2 start-up file of an APRS client (xastir's, from its Debian
// package), sent line by line as that client sends it: every line taken,
// and the monitor on, so that the client sees the stations heard.
TEST_F(ServedTncTcp, AnAprsClientsStartUpFileIsTakenWholeAndTheMonitorShowsTheStations) {
  const fs::path startUp = "/usr/share/xastir/config/tnc-startup.tnc2";
  if (!fs::exists(startUp)) GTEST_SKIP() << "xastir-data is not installed (scripts/install-deps.sh --tests)";
  start(kMycall);
  TcpClient client(tnc->port());
  ASSERT_TRUE(client.connected());
  ASSERT_TRUE(has(client.readUntil("cmd:", kLogLimit), "cmd:"));
  std::ifstream in(startUp);
  size_t sent = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("#", 0) == 0) continue;  // the client's own comments
    client.say(line);
    ++sent;
  }
  ASSERT_GT(sent, 10u);
  client.say("mon");
  // The file turns ECHO and AUTOLF off: the answer follows the prompt.
  const std::string answers = client.readUntil("cmd:MONITOR  (ON|OFF)\r", kLogLimit);
  EXPECT_TRUE(has(answers, "cmd:MONITOR  ON\r")) << answers;
  EXPECT_FALSE(has(answers, "EH\\?")) << answers;
  // A refusal starts a line, or follows the prompt when ECHO is off.
  EXPECT_FALSE(has(answers, "(\r|\n|cmd:)\\?")) << answers;
  station->sendUi("APRS", "!4153.00N/01230.00E-NODUS test", {"WIDE1-1"});
  const std::string heard = client.readUntil("IK0TST>APRS.*test", kLogLimit);
  EXPECT_TRUE(has(heard, "IK0TST>APRS,WIDE1-1:!4153.00N/01230.00E-NODUS test")) << heard;
}

// --mycall may be left out once the memory holds a call; given, it wins.
TEST_F(ServedTncTcp, TheCallComesFromTheMemoryUnlessTheCommandLineGivesOne) {
  {
    ChildProgram none({NODUS_TNC_BINARY, "--radio", radio, "--serve", "tcp://127.0.0.1:0"}, dir,
                      "nodus-tnc-without-call");
    EXPECT_TRUE(has(none.waitForLog("memory holds no call", 10),
                    "--mycall is missing, and the TNC's memory holds no call"))
        << none.log();
    EXPECT_EQ(none.stop(10), 2);
  }
  fs::create_directories(memory.parent_path());
  std::ofstream(memory) << "MYCALL IK0MEM\n";
  auto callShown = [&](const std::string& mycall) {
    start(mycall);
    TcpClient client(tnc->port());
    client.readUntil("cmd:", kLogLimit);
    client.say("my");
    return client.readUntil("\r\nMYCALL   [A-Z0-9-]+\r\n", kLogLimit);
  };
  const std::string remembered = callShown("");
  EXPECT_TRUE(has(remembered, "\r\nMYCALL   IK0MEM\r\n")) << remembered;
  const std::string given = callShown(kMycall);
  EXPECT_TRUE(has(given, "\r\nMYCALL   IK0ABC\r\n")) << given;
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

// pyserial as the client of a served port on either radio side: its flow
// control, a client that leaves with bytes unsent, SIGTERM with data queued.
class ServedTncFlow : public ServedTncTest, public ::testing::WithParamInterface<Side> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(startRig());
    if (IsSkipped()) return;
    serve(GetParam(), "rfc2217://127.0.0.1:0");
  }
  // A client connected to the station in transparent mode, after the
  // commands given.
  void connectTransparent(Pyserial& client, const std::vector<std::string>& commands = {}) {
    // pyserial purges what came before it was set up: a CR asks for a prompt.
    client.say("");
    ASSERT_TRUE(client.seen("cmd:")) << client.log() << tncLog();
    for (const std::string& c : commands) client.say(c);
    // Over KISS, the key-up time the other Direwolf of the rig has.
    if (GetParam() == Side::kiss) client.say("tx 10");
    client.say("conmode trans");
    client.say(std::string("c ") + kStationCall);
    ASSERT_TRUE(station->waitConnected(kConnectLimit)) << client.log();
    ASSERT_TRUE(client.seen("CTS=1 DCD=1\n")) << client.log();
  }
  // A client that comes after, told CTS on while the connection holds: back
  // at cmd: by the three Ctrl-C with their guard times.
  void escapes(Pyserial& client) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1200));
    client.say("!hex 030303");
    ASSERT_TRUE(client.seen("cmd:", 10)) << client.log() << tncLog();
  }
};

TEST_P(ServedTncFlow, AfterATransferThatHonouredCtsTheNextClientFindsCtsOnAndTheTncReading) {
  {
    Pyserial first(tnc->port(), dir, "first", "1200");
    // A beacon every 10 s meanwhile, a UI frame that waits for the channel:
    // neither it nor the link may be held behind the other.
    ASSERT_NO_FATAL_FAILURE(connectTransparent(first, {"bt NODUS beacon", "b e 1"}));
    first.say("!send 20000 1");
    ASSERT_TRUE(first.seen("SENT 20000", 120)) << first.log() << tncLog();
    EXPECT_TRUE(station->waitUntil([&] { return station->received().size() >= 20000; }, 120))
        << station->received().size() << "\n"
        << tncLog();
    EXPECT_EQ(station->received(), content(20000, 1).substr(0, station->received().size()));
    first.say("!quit");
    ASSERT_TRUE(first.seen("CLOSED"));
  }
  ASSERT_TRUE(has(tnc->program().waitForLog("client out", 10), "client out")) << tncLog();
  Pyserial second(tnc->port(), dir, "second", "1200");
  ASSERT_TRUE(second.seen("CTS=1 DCD=1\n", 10)) << second.log() << tncLog();
  ASSERT_NO_FATAL_FAILURE(escapes(second));
  double took = 0;
  second.say("c");
  EXPECT_TRUE(second.seen("Link state is: CONNECTED to IK0TST", 5, &took)) << second.log() << tncLog();
  EXPECT_LT(took, 2) << "a command is answered at once";
  second.say("d");
  EXPECT_TRUE(station->waitDisconnected(kConnectLimit));
  EXPECT_TRUE(second.seen("DISCONNECTED")) << second.log();
}

TEST_P(ServedTncFlow, AClientThatLeavesWithBytesUnsentGivesThemUpAndTheNextIsServedAtOnce) {
  {
    Pyserial first(tnc->port(), dir, "first", "1200");
    ASSERT_NO_FATAL_FAILURE(connectTransparent(first));
    first.say("!blind 80000 2");
    ASSERT_TRUE(first.seen("SENT 80000", 30)) << first.log();
    first.say("!quit");
    ASSERT_TRUE(first.seen("CLOSED"));
  }
  const auto left = std::chrono::steady_clock::now();
  {
    // Served, not turned away: the next client is offered the Telnet
    // options at once (IAC WILL), not told the TNC is in use.
    TcpClient next(tnc->port());
    const std::string offered = next.readUntil("\xff\xfb", 2);
    EXPECT_TRUE(has(offered, "^\xff\xfb")) << offered;
    EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - left).count(), 2)
        << "the next client is served at once";
  }
  const std::string log = tnc->program().waitForLog("client out .*dropped unsent", 5);
  std::smatch m;
  ASSERT_TRUE(std::regex_search(log, m,
                                std::regex("client out .*: it closed the connection; ([0-9]+) bytes it sent "
                                           "dropped unsent")))
      << log;
  EXPECT_GT(std::stoul(m[1]), 40000u) << "most of it never reached the TNC";
  EXPECT_FALSE(has(log, "turned away")) << log;
  // CTS may stay off a moment while the radio sends what it had taken
  // before.
  Pyserial second(tnc->port(), dir, "second", "1200");
  ASSERT_TRUE(second.seen("CTS=[01] DCD=1\n", 10)) << second.log() << tncLog();
  if (!has(second.log(), "CTS=1 DCD=1\n")) {
    ASSERT_TRUE(second.seen("CTS=1 DCD=1\n", 20)) << second.log();
  }
  ASSERT_NO_FATAL_FAILURE(escapes(second));
  second.say("d");
  EXPECT_TRUE(station->waitDisconnected(kConnectLimit));
  EXPECT_LT(station->received().size(), 40000u);
}

TEST_P(ServedTncFlow, SigtermWithDataQueuedEndsTheConnectionOnTheAirAtOnce) {
  Pyserial client(tnc->port(), dir, "client", "1200");
  ASSERT_NO_FATAL_FAILURE(connectTransparent(client));
  client.say("!blind 20000 3");
  ASSERT_TRUE(client.seen("SENT 20000", 30)) << client.log();
  ASSERT_TRUE(station->waitUntil([&] { return station->received().size() >= 256; }, 30));
  const auto stopped = std::chrono::steady_clock::now();
  EXPECT_EQ(tnc->program().stop(15), 0) << tncLog();
  EXPECT_TRUE(station->waitDisconnected(10)) << tncLog();
  EXPECT_LT(std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count(), 10);
  EXPECT_LT(station->received().size(), 20000u) << "the queue was dropped";
  const std::string log = tncLog();
  EXPECT_TRUE(
      has(log, "ending: [0-9]+ bytes of the client's not sent\n(.*\n)*.*ending the connection with IK0TST"))
      << log;
  EXPECT_FALSE(has(log, "did not end in time")) << log;
}

INSTANTIATE_TEST_SUITE_P(Radio, ServedTncFlow, ::testing::Values(Side::agw, Side::kiss), sideName);

TEST_F(ServedTncLines, MinicomOnThePtyShowsOneLinePerLineAndEditsAsATnc2) {
  tnc.reset();
  const fs::path path = dir / "tnc";
  serve(Side::agw, "pty:" + path.string());
  ASSERT_TRUE(fs::is_symlink(path)) << tncLog();
  // minicom as it comes: no CR mapping, no local echo.
  term = std::make_unique<TmuxTerminal>(80, 25, "/usr/bin/minicom",
                                        std::vector<std::string>{"-D", path.string(), "-o", "-c", "off"});
  ASSERT_TRUE(has(term->waitFor("CTRL-A Z"), "CTRL-A Z")) << term->screen();
  term->keys("Enter");
  ASSERT_TRUE(has(term->waitFor("cmd:"), "cmd:")) << term->screen();
  // A line cancelled, a typo deleted: the TNC's echo, one line per line.
  term->keys("junk C-x");
  term->keys("m x BSpace y Enter");
  std::string s = term->waitFor("MYCALL   IK0ABC\ncmd:");
  EXPECT_TRUE(has(s, "\ncmd:junk\\\\\nmy\nMYCALL   IK0ABC\ncmd:")) << s;
  term->typeLine(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << term->screen();
  ASSERT_TRUE(has(term->waitFor("\\*\\*\\* CONNECTED to IK0TST\n"), "CONNECTED to IK0TST\n"))
      << term->screen();
  station->send("uno\rdue\r");
  s = term->waitFor("\nuno\ndue\n");
  EXPECT_TRUE(has(s, "\nuno\ndue\n")) << s;
  // Converse mode: echoed, and a cancelled line never goes on the air.
  term->keys("cancel Space me C-x");
  term->typeLine("ok");
  ASSERT_TRUE(station->awaitText("ok\r", kConnectLimit)) << station->received();
  EXPECT_FALSE(has(station->received(), "cancel")) << station->received();
  EXPECT_TRUE(has(term->waitFor("\nok\n"), "\ncancel me\\\\\nok\n")) << term->screen();
  term.reset();
  EXPECT_EQ(tnc->program().stop(20), 0) << tncLog();
}

}  // namespace
}  // namespace nodus::test
