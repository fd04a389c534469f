// NODUS's TNC as a TNC-2 user knows it, on the two Direwolfs of the rig,
// over AGWPE and over KISS: a station's CQ seen with MONITOR ON and kept in
// MHEARD, lines typed in converse mode while disconnected heard as UI
// frames, a beacon at its interval and through a digipeater, CTEXT as the
// first packet to a station that calls, and a call refused with CONOK OFF.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "tmux_terminal.h"

namespace nodus::test {
namespace {

constexpr const char* kMycall = "IK0ABC";
constexpr const char* kStationCall = "IK0TST";
constexpr double kLimit = 30;

enum class Side { agw, kiss };
void PrintTo(Side s, std::ostream* os) { *os << (s == Side::agw ? "agw" : "kiss"); }

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

class Tnc2DirewolfE2e : public ::testing::TestWithParam<Side> {
 protected:
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    rig = std::make_unique<DirewolfRig>(0, 1, path());
    const bool kiss = GetParam() == Side::kiss;
    const std::string device = kiss ? "kiss://127.0.0.1:" + std::to_string(rig->kissPort(0))
                                    : "agw://127.0.0.1:" + std::to_string(rig->agwPort(0));
    term = std::make_unique<TmuxTerminal>(80, 25, NODUS_BINARY,
                                          std::vector<std::string>{"--device", device, "--mycall", kMycall});
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
    std::string s = term->waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
    ASSERT_TRUE(has(s, "TNC-2 software on")) << s;
    if (kiss) {
      // The key-up time the other Direwolf of the rig has.
      term->typeLine("tx 10");
      s = term->waitFor("TXDELAY was 30");
      ASSERT_TRUE(has(s, "TXDELAY was 30")) << s;
    }
  }
  void TearDown() override {
    if (rig && GetParam() == Side::kiss) {
      EXPECT_FALSE(has(rig->log(1), "Protocol Error")) << rig->log(1);
    }
    station.reset();
    term.reset();
    rig.reset();
  }
  virtual RigPath path() const { return RigPath::direct; }
  // Types a TNC command and waits for its answer.
  void command(const std::string& line, const std::string& answer) {
    term->typeLine(line);
    const std::string s = term->waitFor(answer);
    ASSERT_TRUE(has(s, answer)) << line << "\n" << s;
  }

  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<TmuxTerminal> term;
  std::unique_ptr<AgwStation> station;
};

TEST_P(Tnc2DirewolfE2e, UiFramesBothWaysMheardAndABeaconAtItsInterval) {
  station->watchChannel();
  // The station calls CQ: shown with MONITOR ON, kept for MHEARD.
  command("mon on", "MONITOR was OFF");
  station->sendUi("CQ", "CQ CQ de IK0TST\r");
  std::string s = term->waitFor("IK0TST>CQ:CQ CQ de IK0TST");
  EXPECT_TRUE(has(s, "\nIK0TST>CQ:CQ CQ de IK0TST\n")) << s;
  // The program has set the TNC clock: the time it was heard.
  command("mh", "mh\nIK0TST +[0-9]{2}/[0-9]{2}/[0-9]{2} [0-9:]{8}\ncmd:");

  // k, a line, Ctrl-C (F6 starts a line with it): heard as UI to UNPROTO.
  term->typeLine("k");
  term->typeLine("CQ CQ de IK0ABC, a Roma");
  EXPECT_TRUE(station->awaitUi(kMycall, "CQ", "CQ CQ de IK0ABC, a Roma\r", kLimit)) << term->screen();
  term->keys("F6");
  term->keys("Enter");
  // A path of our own choice; the beacon goes along it.
  command("unproto beacon", "UNPROTO was CQ");
  command("btext NODUS IK0ABC, JN61", "BTEXT was");
  command("beacon every 1", "BEACON was EVERY 0");
  ASSERT_TRUE(station->awaitUi(kMycall, "BEACON", "NODUS IK0ABC, JN61", 20)) << term->screen();
  const double first = steadySeconds();
  ASSERT_TRUE(station->awaitUi(kMycall, "BEACON", "NODUS IK0ABC, JN61", 20)) << term->screen();
  const double gap = steadySeconds() - first;
  EXPECT_GT(gap, 8) << "BEACON EVERY 1 is every 10 s";
  EXPECT_LT(gap, 13);
  command("be e 0", "BEACON was EVERY 1");
}

TEST_P(Tnc2DirewolfE2e, AStationThatCallsGetsCtextFirstAndWithConokOffIsRefused) {
  command("ctext Benvenuto da IK0ABC", "CTEXT was");
  command("cmsg on", "CMSG was OFF");
  ASSERT_TRUE(station->call(kMycall, kLimit)) << term->screen();
  std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0TST");
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0TST")) << s;
  ASSERT_TRUE(station->awaitText("Benvenuto da IK0ABC\r", kLimit)) << station->received();
  EXPECT_EQ(station->received().find("Benvenuto da IK0ABC\r"), 0u) << station->received();
  station->disconnect();
  ASSERT_TRUE(station->waitDisconnected(kLimit));
  s = term->waitFor("\\*\\*\\* DISCONNECTED\ncmd:");
  ASSERT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;

  command("conok off", "CONOK was ON");
  // Over KISS the call gets DM; over AGWPE Direwolf takes it and NODUS
  // ends it at once: either way the station is not left connected.
  station->call(kMycall, 10);
  EXPECT_TRUE(station->waitDisconnected(kLimit));
  s = term->waitFor("\\*\\*\\* connect request: IK0TST");
  EXPECT_TRUE(has(s, "\n\\*\\*\\* connect request: IK0TST\n")) << s;
}

// The two ends out of each other's range, a digipeater between them.
class Tnc2DigipeaterE2e : public Tnc2DirewolfE2e {
 protected:
  RigPath path() const override { return RigPath::viaDigipeater; }
};

TEST_P(Tnc2DigipeaterE2e, TheMonitorAndMheardShowAFrameHeardThroughTheDigipeater) {
  const std::string digi = DirewolfRig::kDigipeaterCall;
  station->watchChannel();
  command("mon on", "MONITOR was OFF");
  station->sendUi("CQ", "CQ via il digi\r", {digi});
  std::string s = term->waitFor("IK0TST>CQ,IR0DIG\\*:CQ via il digi");
  EXPECT_TRUE(has(s, "\nIK0TST>CQ,IR0DIG\\*:CQ via il digi\n")) << s;
  command("mh", "mh\nIK0TST\\* +[0-9/]+ [0-9:]+\ncmd:");
  command("mrpt off", "MRPT was ON");
  station->sendUi("CQ", "ancora\r", {digi});
  s = term->waitFor("IK0TST>CQ:ancora");
  EXPECT_TRUE(has(s, "\nIK0TST>CQ:ancora\n")) << s;
  // Our lines reach the station along the UNPROTO path.
  command("un cq v " + digi, "UNPROTO was CQ");
  term->typeLine("k");
  term->typeLine("risposta via il digi");
  EXPECT_TRUE(station->awaitUi(kMycall, "CQ", "risposta via il digi\r", kLimit)) << term->screen();
}

TEST_P(Tnc2DigipeaterE2e, ABeaconIsHeardAtBeaconThroughTheDigipeaterTheFirstAtOnce) {
  const std::string digi = DirewolfRig::kDigipeaterCall;
  station->watchChannel();
  command("un cq v " + digi, "UNPROTO was CQ");
  command("bt NODUS IK0ABC, JN61", "BTEXT was");
  // Out of range of each other: heard at all, it came through the digipeater.
  const double set = steadySeconds();
  command("be e 30", "BEACON was EVERY 0");
  ASSERT_TRUE(station->awaitUi(kMycall, "BEACON", "NODUS IK0ABC, JN61", kLimit)) << term->screen();
  EXPECT_LT(steadySeconds() - set, 15) << "the first at once, not after 300 s";
  command("be e 0", "BEACON was EVERY 30");
}

const auto kSideName = [](const ::testing::TestParamInfo<Side>& i) {
  return std::string(i.param == Side::agw ? "agw" : "kiss");
};
INSTANTIATE_TEST_SUITE_P(Sides, Tnc2DirewolfE2e, ::testing::Values(Side::agw, Side::kiss), kSideName);
INSTANTIATE_TEST_SUITE_P(Sides, Tnc2DigipeaterE2e, ::testing::Values(Side::agw, Side::kiss), kSideName);

}  // namespace
}  // namespace nodus::test
