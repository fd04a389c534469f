// NODUS on a KISS TNC, with its own AX.25 link: the nodus binary in tmux at
// 80 x 25 on the KISS port of one Direwolf, the test station on the AGWPE
// port of the other (Direwolf's own AX.25 link at the far end), the two
// joined by the simulated audio channel at 9600 bit/s, clean, dropping one
// transmission in ten, and losing about one frame in twenty inside
// transmissions: connects both ways, chat, YAPP files each way, the BBS,
// and a disconnect from each side, every file byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "direwolf_steps.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "tmux_terminal.h"

namespace nodus::test {
namespace {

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
    ASSERT_NO_FATAL_FAILURE(startNodus(term, *rig, NodusSide::kiss, kMycall));
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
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

  chatEachWay(*term, *station, "ciao su KISS da IK0ABC", "ciao da IK0TST, 73", kConnectLimit);
  ASSERT_NO_FATAL_FAILURE(receiveWithF3(*term, *station, "RICEVO.BIN", content(5000, 1), kTransferLimit));
  ASSERT_NO_FATAL_FAILURE(sendWithF4(*term, *station, "INVIO.BIN", content(5000, 2), kTransferLimit));

  // Back at the terminal once the send has closed its file: then F2.
  // A lost transmission holds the line for the far Direwolf's T1, which its
  // round-trip estimate can stretch to most of a minute.
  station->send("grazie, 73\r");
  s = term->waitFor("grazie, 73", kConnectLimit);
  ASSERT_TRUE(has(s, "grazie, 73")) << s;
  disconnectWithF2(*term, *station, kConnectLimit);
}

TEST_P(KissDirewolfE2e, AStationCallsTheBbsFetchesAFileAndEndsIt) {
  const std::string readme = content(5000, 4);
  openBbsWith(*term, "LEGGIMI.BIN", readme);

  ASSERT_TRUE(station->call(kMycall, kConnectLimit)) << term->screen();
  std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0TST");
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0TST")) << s;
  // Its SABME taken: AX.25 2.2 both ways.
  EXPECT_TRUE(has(rig->log(1), "Connected to IK0ABC\\.  \\(v2\\.2\\)")) << rig->log(1);
  ASSERT_NO_FATAL_FAILURE(askBbsHelp(*station, kConnectLimit));

  ASSERT_NO_FATAL_FAILURE(fetchWithYd(*term, *station, "LEGGIMI.BIN", readme, kTransferLimit));

  station->disconnect();
  expectDisconnected(*term, *station, kConnectLimit);
}

INSTANTIATE_TEST_SUITE_P(Channel, KissDirewolfE2e,
                         ::testing::Values(Loss{"Clean", 0, 0}, Loss{"DropsOneInTen", 10, 0},
                                           Loss{"LosesFramesInside", 0, 4.6}),
                         [](const ::testing::TestParamInfo<Loss>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace nodus::test
