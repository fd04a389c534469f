// NODUS on real Direwolf: the nodus binary in tmux at 80 x 25 on the AGWPE
// port of one Direwolf, the test station on the other, the two joined by the
// simulated audio channel at 9600 bit/s. Tried as a user would: a connect, a
// chat, files each way with F3, F4 and AutoYapp, the BBS, and Direwolf
// stopped in the middle of a reception and started again.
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
// A 5 kB file takes about 6 s at the channel's 850-900 bytes/s; a connect 1-3 s.
constexpr double kTransferLimit = 60;
constexpr double kConnectLimit = 30;

class DirewolfE2e : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    rig = std::make_unique<DirewolfRig>();
    ASSERT_NO_FATAL_FAILURE(startNodus(term, *rig, NodusSide::agwpe, kMycall));
    station = std::make_unique<AgwStation>(rig->agwPort(1), kStationCall);
  }
  void TearDown() override {
    // The station and NODUS first: Direwolf then sees its clients leave.
    station.reset();
    term.reset();
    rig.reset();
  }

  void connectFromNodus() {
    term->typeLine(std::string("c ") + kStationCall);
    ASSERT_TRUE(station->waitConnected(kConnectLimit)) << term->screen();
    const std::string s = term->waitFor("\\*\\*\\* CONNECTED to IK0TST");
    ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0TST")) << s;
  }
  std::string fileIn(const std::string& name) { return fileBytes(term->dir() / name); }
  // Waits until NODUS has written `size` bytes of the file.
  bool fileReaches(const std::string& name, size_t size, double seconds) {
    return station->waitUntil(
        [&] {
          std::error_code ec;
          return fs::file_size(term->dir() / name, ec) >= size && !ec;
        },
        seconds);
  }

  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<TmuxTerminal> term;
  std::unique_ptr<AgwStation> station;
};

TEST_F(DirewolfE2e, ChatsAndSwapsFilesEachWayAsOnATnc2) {
  connectFromNodus();
  chatEachWay(*term, *station, "ciao dalla stazione IK0ABC", "ciao da IK0TST, 73", kConnectLimit);
  ASSERT_NO_FATAL_FAILURE(receiveWithF3(*term, *station, "RICEVO.BIN", content(5000, 1), kTransferLimit));
  ASSERT_NO_FATAL_FAILURE(sendWithF4(*term, *station, "INVIO.BIN", content(5000, 2), kTransferLimit));
  std::string s = term->waitFor("Chiudo il File INVIO\\.BIN");
  ASSERT_TRUE(has(s, "Trasferimento YAPP OK !!")) << s;

  // AutoYapp: a file that comes unannounced.
  term->keys("M-8");
  s = term->waitFor("AutoYapp Abilitata");
  ASSERT_TRUE(has(s, "AutoYapp Abilitata")) << s;
  const std::string unasked = content(3000, 3);
  std::string why;
  ASSERT_TRUE(station->yappSend("AUTO.BIN", unasked, kTransferLimit, why)) << why << "\n" << term->screen();
  EXPECT_TRUE(fileReaches("AUTO.BIN", unasked.size(), 10));
  EXPECT_TRUE(fileIn("AUTO.BIN") == unasked);

  // F2: the disconnect reaches the station, DCD drops.
  disconnectWithF2(*term, *station, kConnectLimit);
}

TEST_F(DirewolfE2e, AStationUsesTheBbs) {
  const std::string readme = content(2000, 4);
  openBbsWith(*term, "LEGGIMI.BIN", readme);

  ASSERT_TRUE(station->call(kMycall, kConnectLimit)) << term->screen();
  ASSERT_NO_FATAL_FAILURE(askBbsHelp(*station, kConnectLimit));

  ASSERT_NO_FATAL_FAILURE(fetchWithYd(*term, *station, "LEGGIMI.BIN", readme, kTransferLimit));

  station->send("YU SALUTI.BIN\r");
  ASSERT_TRUE(station->awaitText("invia il file", kConnectLimit)) << station->received();
  const std::string upload = content(1500, 5);
  std::string why;
  ASSERT_TRUE(station->yappSend("SALUTI.BIN", upload, kTransferLimit, why)) << why << "\n" << term->screen();
  ASSERT_TRUE(station->awaitText("? >", kConnectLimit));
  EXPECT_TRUE(fileBytes(term->dir() / "bbs" / "SALUTI.BIN") == upload);

  station->send("B\r");
  expectDisconnected(*term, *station, kConnectLimit);
}

TEST_F(DirewolfE2e, DirewolfStoppedInAReceptionKeepsThePartAndAResumeCompletesIt) {
  connectFromNodus();
  const std::string file = content(12000, 6);
  captureWithYapp(*term, "y", "", "GRANDE.BIN");
  // The station's send runs until Direwolf goes away under NODUS.
  std::string why;
  station->send(std::string{5, 1});
  ASSERT_TRUE(station->awaitText(std::string{6, 1}, kConnectLimit));
  const std::string header = std::string("GRANDE.BIN") + '\0' + std::to_string(file.size()) + '\0';
  station->send(std::string{1, char(header.size())} + header);
  ASSERT_TRUE(station->awaitText(std::string{6, 2}, kConnectLimit));
  std::string stream;
  for (size_t at = 0; at < file.size(); at += 256)
    stream += std::string{2, char(file.substr(at, 256).size() & 0xFF)} + file.substr(at, 256);
  station->send(stream);
  // The file is written as it comes; the panel shows how far it is.
  std::string s = term->waitFor("  [2-6][0-9]%  in");
  ASSERT_TRUE(has(s, "  [2-6][0-9]%  in")) << s;
  rig->stop(0);
  // The carrier drops: the reception ends, its file closed at once with
  // every byte that came, and nothing is said to the station that is gone.
  s = term->waitFor("Chiudo il File GRANDE\\.BIN");
  ASSERT_TRUE(has(s, "Errore !! Trasferimento NON OK !!")) << s;
  ASSERT_TRUE(has(s, "Chiudo il File GRANDE\\.BIN")) << s;
  const size_t whileAway = fileIn("GRANDE.BIN").size();
  // With Direwolf still away the TNC answers at its prompt.
  term->typeLine("mon");
  s = term->waitFor("MONITOR.*\ncmd:");
  ASSERT_TRUE(has(s, "MONITOR.*\ncmd:")) << s;

  // Direwolf back: NODUS finds it again, signs on, and the part is kept.
  rig->start(0);
  s = term->waitFor("TNC-2 software on AGWPE");
  ASSERT_TRUE(has(s, "TNC-2 software on AGWPE 127\\.0\\.0\\.1:[0-9]+ port 0, MYCALL IK0ABC")) << s;
  const size_t kept = fileIn("GRANDE.BIN").size();
  EXPECT_EQ(kept, whileAway) << "the file was whole when it was closed";
  EXPECT_GE(kept, 2000u);
  EXPECT_LT(kept, file.size());
  EXPECT_TRUE(fileIn("GRANDE.BIN") == file.substr(0, kept)) << "what arrived is kept as it came";

  // The station's Direwolf still holds the old link to a Direwolf that
  // forgot it: the station comes back under another SSID.
  station = std::make_unique<AgwStation>(rig->agwPort(1), "IK0TST-2");
  ASSERT_TRUE(station->call(kMycall, kConnectLimit)) << term->screen();
  s = term->waitFor("\\*\\*\\* CONNECTED to IK0TST-2");
  ASSERT_TRUE(has(s, "\\*\\*\\* CONNECTED to IK0TST-2")) << s;
  station->cursor = station->received().size();
  captureWithYapp(*term, "r", "", "GRANDE.BIN");
  ASSERT_TRUE(station->yappSend("GRANDE.BIN", file, kTransferLimit, why)) << why << "\n" << term->screen();
  // The automatic resume takes the last block again.
  EXPECT_GT(station->resumedFrom, 0u);
  EXPECT_LE(station->resumedFrom, kept);
  EXPECT_TRUE(fileReaches("GRANDE.BIN", file.size(), 10));
  EXPECT_TRUE(fileIn("GRANDE.BIN") == file) << fileIn("GRANDE.BIN").size();
}

}  // namespace
}  // namespace nodus::test
