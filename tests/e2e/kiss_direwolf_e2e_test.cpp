// NODUS on a KISS TNC, with its own AX.25 link: the nodus binary in tmux at
// 80 x 25 on the KISS port of one Direwolf, the test station on the AGWPE
// port of the other (Direwolf's own AX.25 link at the far end), the two
// joined by the simulated audio channel at 9600 bit/s, clean, dropping one
// transmission in ten, and losing about one frame in twenty inside
// transmissions: connects both ways, chat, YAPP files each way, the BBS,
// and a disconnect from each side, every file byte for byte.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "direwolf_steps.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "tmux_terminal.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMycall = "IK0ABC";
constexpr const char* kStationCall = "IK0TST";
constexpr double kTransferLimit = 120;
constexpr double kConnectLimit = 60;

// The channel's loss (fixed seed): none, one transmission in ten, or a
// short damage every 4.6 s of audio, about one frame of 256 bytes in twenty.
struct Loss {
  const char* name;
  int dropOneIn;
  double damageEvery;
};
void PrintTo(const Loss& l, std::ostream* os) { *os << l.name; }

class KissDirewolfE2e : public ::testing::TestWithParam<Loss> {
 protected:
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    rig = std::make_unique<DirewolfRig>(GetParam().dropOneIn, 14, RigPath::direct, GetParam().damageEvery);
    term = std::make_unique<TmuxTerminal>(
        80, 25, NODUS_BINARY,
        std::vector<std::string>{"--device", "kiss://127.0.0.1:" + std::to_string(rig->kissPort(0)),
                                 "--mycall", kMycall});
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
    std::string s = term->waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
    ASSERT_TRUE(has(s, "TNC-2 software su KISS 127\\.0\\.0\\.1:[0-9]+, MYCALL IK0ABC")) << s;
    // The key-up time the other Direwolf of the rig has.
    term->typeLine("tx 10");
    s = term->waitFor("TXDELAY was 30");
    ASSERT_TRUE(has(s, "TXDELAY was 30")) << s;
  }
  void TearDown() override {
    // Our link's frames, our XID and our answers were all as the far
    // Direwolf expects them.
    if (rig) {
      EXPECT_FALSE(has(rig->log(1), "Protocol Error")) << rig->log(1);
      // The damaging channel did damage transmissions that arrived.
      if (GetParam().damageEvery > 0) {
        EXPECT_TRUE(has(rig->channelLog(), "tx [01] \\S+ \\S+ 0 [1-9]")) << rig->channelLog();
      }
    }
    station.reset();
    term.reset();
    rig.reset();
  }

  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<TmuxTerminal> term;
  std::unique_ptr<AgwStation> station;
};

TEST_P(KissDirewolfE2e, ConnectChatAndAFileEachWayThenNodusEndsIt) {
  term->typeLine(std::string("c ") + kStationCall);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << term->screen();
  std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0TST");
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0TST")) << s;
  // Our SABME taken: the far Direwolf runs the link as AX.25 2.2.
  EXPECT_TRUE(has(rig->log(1), "Connected to IK0ABC\\.  \\(v2\\.2\\)")) << rig->log(1);

  term->typeLine("ciao su KISS da IK0ABC");
  EXPECT_TRUE(station->awaitText("ciao su KISS da IK0ABC\r", kConnectLimit));
  station->send("ciao da IK0TST, 73\r");
  s = term->waitFor("ciao da IK0TST, 73");
  EXPECT_TRUE(has(s, "\nciao da IK0TST, 73\n")) << s;

  // F3 Y: NODUS receives 5 kB.
  const std::string file = content(5000, 1);
  captureWithYapp(*term, "y", "", "RICEVO.BIN");
  std::string why;
  ASSERT_TRUE(station->yappSend("RICEVO.BIN", file, kTransferLimit, why)) << why << "\n" << term->screen();
  s = term->waitFor("Trasferimento YAPP OK !!");
  EXPECT_TRUE(has(s, "Trasferimento YAPP OK !!")) << s;
  EXPECT_TRUE(fileBytes(term->dir() / "RICEVO.BIN") == file);

  // F4 Y: NODUS sends 5 kB.
  const std::string outgoing = content(5000, 2);
  std::ofstream(term->dir() / "INVIO.BIN", std::ios::binary) << outgoing;
  sendWithYapp(*term, "INVIO.BIN");
  std::string name, got;
  ASSERT_TRUE(station->yappReceive(name, got, kTransferLimit, why)) << why << "\n" << term->screen();
  EXPECT_EQ(name, "INVIO.BIN");
  EXPECT_TRUE(got == outgoing) << got.size();

  // Back at the terminal once the send has closed its file: then F2.
  station->send("grazie, 73\r");
  s = term->waitFor("grazie, 73");
  ASSERT_TRUE(has(s, "grazie, 73")) << s;
  disconnectWithF2(*term, *station, kConnectLimit);
}

TEST_P(KissDirewolfE2e, AStationCallsTheBbsFetchesAFileAndEndsIt) {
  fs::create_directory(term->dir() / "bbs");
  const std::string readme = content(5000, 4);
  std::ofstream(term->dir() / "bbs" / "LEGGIMI.BIN", std::ios::binary) << readme;
  openBbs(*term, "c:\\bbs\\");

  ASSERT_TRUE(station->call(kMycall, kConnectLimit)) << term->screen();
  std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0TST");
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0TST")) << s;
  // Its SABME taken: AX.25 2.2 both ways.
  EXPECT_TRUE(has(rig->log(1), "Connected to IK0ABC\\.  \\(v2\\.2\\)")) << rig->log(1);
  ASSERT_NO_FATAL_FAILURE(askBbsHelp(*station, kConnectLimit));

  station->send("YD LEGGIMI.BIN\r");
  std::string name, got, why;
  ASSERT_TRUE(station->yappReceive(name, got, kTransferLimit, why)) << why << "\n" << term->screen();
  EXPECT_EQ(name, "LEGGIMI.BIN");
  EXPECT_TRUE(got == readme) << got.size();
  ASSERT_TRUE(station->awaitText("? >", kConnectLimit));

  station->disconnect();
  EXPECT_TRUE(station->waitDisconnected(kConnectLimit));
  s = term->waitFor("\\*\\*\\* DISCONNECTED\ncmd:");
  EXPECT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;
}

INSTANTIATE_TEST_SUITE_P(Channel, KissDirewolfE2e,
                         ::testing::Values(Loss{"Clean", 0, 0}, Loss{"DropsOneInTen", 10, 0},
                                           Loss{"LosesFramesInside", 0, 4.6}),
                         [](const ::testing::TestParamInfo<Loss>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace nodus::test
