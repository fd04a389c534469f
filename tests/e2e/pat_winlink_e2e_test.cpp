// Debian's pat as a Winlink client of nodus-tnc on the Direwolf rig: its
// serial-tnc transport on the "socket" port (127.0.0.1:8081, which it alone
// dials) sets the TNC up as it sets up a TNC-2 and calls a station on the
// other Direwolf that opens as a Winlink station does; the station gets
// pat's handshake and first proposal byte for byte. This pat's driver has
// races of its own (below); where one of them, not the TNC, stops the
// exchange, the test says so and is skipped.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "direwolf_steps.h"
#include "helpers.h"
#include "served_tnc.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kPat = "/usr/bin/pat-winlink";
constexpr const char* kMycall = "IK0ABC";
constexpr const char* kStationCall = "IK0TST";
constexpr double kLimit = 20;

// What pat sends to set a TNC-2 up, each line as nodus-tnc's log tells it
// taken (a line answered EH? is not logged).
const char* const kSetUp[] = {
    "ECHO OFF",    "FLOW OFF",      "XFLOW ON",   "LFIGNORE ON", "AUTOLF OFF", "CR ON",       "8BITCONV ON",
    "NEWMODE ON",  "MYCALL IK0ABC", "HBAUD 9600", "PACLEN 255",  "TXDELAY 10", "PERSIST 190", "SLOTTIME 5",
    "FULLDUP OFF", "MAXFRAME 6",    "FRACK 5",    "RESPTIME 0",  "NOMODE ON",
};

// A gateway's greeting, its SID, the secure login's challenge and the
// prompt. The challenge is the published example: 23753528 with the
// password FOOBAR is answered 72768415.
constexpr const char* kStationOpens = "IK0TST Winlink gateway\r[WL2K-5.0-B2FWIHJM$]\r;PQ: 23753528\rCMS>\r";

class PatWinlinkE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    if (!fs::exists(kPat)) GTEST_SKIP() << "pat is not installed (scripts/install-deps.sh --tests)";
    dir = makeTempFolder("nodus-pat");
    // pat writes its own files under HOME: the test's folder, not the user's.
    home = dir / "home";
    fs::create_directories(home);
    std::ofstream(dir / "config.json") << R"({
  "mycall": "IK0ABC",
  "secure_login_password": "FOOBAR",
  "locator": "JN61fw",
  "serial-tnc": {"path": "socket", "serial_baud": 9600, "hbaud": 9600, "type": "Kenwood"},
  "version_reporting_disabled": true
}
)";
    rig = std::make_unique<DirewolfRig>();
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
    station->watchChannel();
  }
  void TearDown() override {
    // pat spins once it has disconnected: stopped first, by signal.
    pat.reset();
    tnc.reset();
    if (rig) {
      EXPECT_EQ(protocolErrors(rig->log(1), false), "");
    }
    station.reset();
    rig.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }

  // nodus-tnc on 8081, then pat's connect.
  void startPat() {
    try {
      // The call pat sets replaces this one.
      tnc = std::make_unique<ServedTnc>(radioOf(Side::kiss, *rig), "IK0NOD", "tcp://127.0.0.1:8081", dir);
    } catch (const std::runtime_error& e) {
      if (has(e.what(), "in use")) GTEST_SKIP() << "127.0.0.1:8081, the one port pat dials, is taken";
      throw;
    }
    pat = std::make_unique<ChildProgram>(
        std::vector<std::string>{
            "/usr/bin/env", "HOME=" + home.string(), kPat, "--config", (dir / "config.json").string(),
            "--mbox", (dir / "mailbox").string(), "--log", (dir / "pat-own.log").string(), "--event-log",
            (dir / "events.json").string(), "connect", std::string("serial-tnc:///") + kStationCall},
        dir, "pat", true);
  }
  std::string patVersion() {
    std::smatch m;
    const std::string out = commandOutput("HOME=" + home.string() + " " + kPat + " version");
    return std::regex_search(out, m, std::regex("Pat v([0-9.]+)")) ? m[1].str() : out;
  }

  fs::path dir, home;
  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<AgwStation> station;
  std::unique_ptr<ServedTnc> tnc;
  std::unique_ptr<ChildProgram> pat;
};

// This pat writes its connect command and its TRANS from two threads, in
// either order (it does not wait for the link before TRANS). When TRANS
// comes first the TNC, as a TNC-2, is in transparent mode and sends the
// connect command as data, a UI frame; the station that hears it calls
// back, and pat, waiting for "*** CONNECTED to", goes on as if called.
TEST_F(PatWinlinkE2e, SetsTheTncUpConnectsAndSendsItsHandshakeAndFirstProposal) {
  ASSERT_NO_FATAL_FAILURE(startPat());
  if (IsSkipped()) return;
  const std::string log = tnc->program().waitForLog("the client set NOMODE ON", kLimit);
  for (const char* line : kSetUp)
    EXPECT_TRUE(has(log, std::string("the client set ") + line + " ")) << line << " not taken:\n"
                                                                       << log << pat->log();
  bool transFirst = false;
  station->waitUntil(
      [&] { return station->connected() || (transFirst = station->awaitUi(kMycall, "CQ", "c IK0TST", 0)); },
      kLimit);
  RecordProperty("pat", transFirst ? "TRANS before its connect command: called back" : "it called");
  if (transFirst) {
    ASSERT_TRUE(station->call(kMycall, kLimit)) << tnc->program().log() << pat->log();
  }
  ASSERT_TRUE(station->connected()) << "neither a call nor pat's connect command as data\n"
                                    << tnc->program().log() << pat->log();
  EXPECT_EQ(station->peer(), kMycall) << "pat's MYCALL";

  station->send(kStationOpens);
  // pat answers, or tells the station why not ("*** ...") and leaves.
  station->waitUntil([&] { return has(station->received(), "FF\r|\\*\\*\\* "); }, kLimit / 2);
  if (!has(station->received(), "FF\r") && has(pat->log(), "B2FWIHJM\\$\\]"))
    GTEST_SKIP() << "the station's lines reached pat (it logs what it reads), and it did not answer: its "
                    "connect routine reads on beside its session and splits the TNC's lines between them\n"
                 << pat->log();
  // The LF of pat's "TRANS\r\n" comes in transparent mode: data, as from a
  // TNC-2 (in the UI frame when TRANS came first). Then pat's forwarders,
  // its SID, the answer to the challenge, its comment line, and FF: nothing
  // to send, its turn over.
  const std::string expected = std::string(transFirst ? "" : "\n") + ";FW: IK0ABC\r[Pat-" + patVersion() +
                               "-B2FHMG$]\r;PR: 72768415\r; IK0TST DE IK0ABC (JN61fw)\rFF\r";
  EXPECT_EQ(station->received(), expected) << pat->log();
}

}  // namespace
}  // namespace nodus::test
