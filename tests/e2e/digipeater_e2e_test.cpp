// NODUS through a digipeater: the two ends of the Direwolf rig out of each
// other's range, a third Direwolf digipeating between them, the channel
// clean or losing one transmission in ten on each path; NODUS over AGWPE
// (Direwolf's link) and over KISS (our own). A connect through the
// digipeater, a line and a 5 kB YAPP file each way, F2; and a station
// visiting NODUS's BBS through it, its call on the monitor with the path,
// every file byte for byte.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <tuple>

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
constexpr const char* kStationCall = "IK0STA";
constexpr const char* kDigi = DirewolfRig::kDigipeaterCall;
// Each frame crosses the channel twice, and a lost one waits for T1, which
// the path makes three times FRACK.
constexpr double kTransferLimit = 180;
constexpr double kConnectLimit = 90;

class DigipeaterE2e : public ::testing::TestWithParam<std::tuple<NodusSide, int>> {
 protected:
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    rig = std::make_unique<DirewolfRig>(std::get<1>(GetParam()), 8, RigPath::viaDigipeater);
    ASSERT_NO_FATAL_FAILURE(startNodus(term, *rig, std::get<0>(GetParam()), kMycall));
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
  }
  void TearDown() override {
    // Whatever went through the digipeater reached the far Direwolf as a
    // link it understands.
    if (rig) {
      EXPECT_EQ(protocolErrors(rig->log(1), std::get<1>(GetParam()) > 0), "");
    }
  }

  // Ended in the reverse order: the station and NODUS first, so that
  // Direwolf sees its clients leave.
  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<TmuxTerminal> term;
  std::unique_ptr<AgwStation> station;
};

TEST_P(DigipeaterE2e, ConnectsThroughItChatsAndSwapsFilesThenF2) {
  term->typeLine(std::string("c ") + kStationCall + " v " + kDigi);
  ASSERT_TRUE(station->waitConnected(kConnectLimit)) << term->screen();
  EXPECT_EQ(station->peer(), kMycall);
  std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0STA", kConnectLimit);
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0STA")) << s;
  // The far end heard the call only as the digipeater repeated it.
  EXPECT_TRUE(has(rig->log(1), "IK0ABC>IK0STA,IR0DIG\\*")) << rig->log(1);

  chatEachWay(*term, *station, "ciao via IR0DIG da IK0ABC", "ciao da IK0STA, 73", kConnectLimit);
  ASSERT_NO_FATAL_FAILURE(receiveWithF3(*term, *station, "RICEVO.BIN", content(5000, 1), kTransferLimit));
  ASSERT_NO_FATAL_FAILURE(sendWithF4(*term, *station, "INVIO.BIN", content(5000, 2), kTransferLimit));
  // Back at the terminal once the send has closed its file: then F2.
  s = term->waitFor("Chiudo il File INVIO\\.BIN", kConnectLimit);
  ASSERT_TRUE(has(s, "Trasferimento YAPP OK !!")) << s;
  disconnectWithF2(*term, *station, kConnectLimit);
}

TEST_P(DigipeaterE2e, AStationVisitsTheBbsThroughIt) {
  term->typeLine("mon on");
  term->typeLine("mcom on");
  const std::string monitor = term->waitFor("MCOM was OFF");
  ASSERT_TRUE(has(monitor, "MCOM was OFF")) << monitor;
  const std::string readme = content(5000, 4);
  openBbsWith(*term, "LEGGIMI.BIN", readme);

  ASSERT_TRUE(station->call(kMycall, kConnectLimit, {kDigi})) << term->screen();
  const std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0STA", kConnectLimit);
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0STA")) << s;
  // The monitor showed the call with its path, the star on the digipeater
  // that repeated it.
  EXPECT_TRUE(has(s, "IK0STA>IK0ABC,IR0DIG\\* <SABM")) << s;
  ASSERT_NO_FATAL_FAILURE(askBbsHelp(*station, kConnectLimit));
  ASSERT_NO_FATAL_FAILURE(fetchWithYd(*term, *station, "LEGGIMI.BIN", readme, kTransferLimit));
  station->send("B\r");
  expectDisconnected(*term, *station, kConnectLimit);
}

INSTANTIATE_TEST_SUITE_P(Path, DigipeaterE2e,
                         ::testing::Combine(::testing::Values(NodusSide::agwpe, NodusSide::kiss),
                                            ::testing::Values(0, 10)),
                         [](const ::testing::TestParamInfo<std::tuple<NodusSide, int>>& i) {
                           return std::string(std::get<0>(i.param) == NodusSide::agwpe ? "Agwpe" : "Kiss") +
                                  (std::get<1>(i.param) == 0 ? "Clean" : "DropsOneInTen");
                         });

}  // namespace
}  // namespace nodus::test
