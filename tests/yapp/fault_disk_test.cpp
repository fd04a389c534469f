// Faults of the disk under a transfer: the disk full in the middle of a
// reception (a file-size limit in a child process, SIGXFSZ ignored, as a full
// disk answers writes with an error), and a BBS folder that cannot be
// written when a station uploads into it.
#include <pwd.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <set>

#include "app/app.h"
#include "base/version.h"
#include "core/core.h"
#include "dos/dos_shell.h"
#include "fixture.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

class DiskFaults : public NodusTest {
 protected:
  // Runs the main loop until a transfer has come and gone; the peer starts
  // once a transfer is prepared.
  void runTransfer(const std::function<void()>& startPeer) {
    bool asked = false, started = false;
    clock.onAdvance = [&] {
      // The station's line once it has its prompt.
      if (!asked && link.sent.find("? >\r") != std::string::npos) {
        link.feed("YU NEW.BIN\r");
        asked = true;
      }
      if (!started && st.transferMode == 1) {
        startPeer();
        started = true;
      }
      if (started && st.transferMode == 0) n.running = false;
      // Once the error is on the screen the transfer is over, also when the
      // sender has fallen silent.
      if (!errorsShown.empty() && st.transferMode != 0) stuck = true;
      for (int r = 1; r <= Console::kRows; ++r)
        if (con.rowText(r).find(" ERRORE ") != std::string::npos) errorsShown.insert(con.rowText(r));
    };
    mainLoop(n);
    clock.onAdvance = nullptr;
  }
  // What the child reports to the test: the screen, then what was sent.
  [[noreturn]] void report() {
    for (const std::string& row : errorsShown) std::fprintf(stderr, "shown: %s\n", row.c_str());
    std::fprintf(stderr, "%s\n--- sent:%s\n", screen().c_str(), link.sent.c_str());
    // Nothing of the transfer may be left behind for the next one.
    bool leftOver =
        st.bytePosition != 0 || st.bodyToFile != 0 || st.resumeRequested != 0 || n.watchdogDeadline >= 0;
    std::exit(stuck ? 3 : leftOver ? 4 : 0);
  }
  std::set<std::string> errorsShown;
  bool stuck = false;

  // In the child: F3, a YAPP reception, and a file-size limit on the way.
  [[noreturn]] void receiveWithSizeLimit(YappSender& peer, rlim_t limit) {
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit size{limit, limit};
    setrlimit(RLIMIT_FSIZE, &size);
    con.press(extendedKey(scan::f1 + 2));
    con.type("Y\r\rRX.BIN\r");
    runTransfer([&] { peer.start(); });
    report();
  }

  // In the child, as nobody when run as root (root writes anywhere): the
  // folder TT read-only, then the station's upload until the error has been
  // answered with a new prompt and the station leaves.
  [[noreturn]] void uploadIntoReadOnlyFolder(YappSender& peer) {
    if (geteuid() == 0) {
      const passwd* nobody = getpwnam("nobody");
      if (!nobody || chown(dir.c_str(), nobody->pw_uid, nobody->pw_gid) != 0 ||
          chown((dir / "TT").c_str(), nobody->pw_uid, nobody->pw_gid) != 0 || setgid(nobody->pw_gid) != 0 ||
          setuid(nobody->pw_uid) != 0)
        std::exit(2);
    }
    fs::permissions(dir / "TT", fs::perms::owner_read | fs::perms::owner_exec);
    bool asked = false, started = false;
    clock.onAdvance = [&] {
      // The station's line once it has its prompt.
      if (!asked && link.sent.find("? >\r") != std::string::npos) {
        link.feed("YU NEW.BIN\r");
        asked = true;
      }
      if (!started && st.transferMode == 1) {
        peer.start();
        started = true;
      }
      if (link.sent.find("!!!!!\r") != std::string::npos) link.dcdOn = false;
      if (!link.dcdOn) n.running = false;
    };
    mainLoop(n);
    report();
  }
};

TEST_F(DiskFaults, DiskFullInAReceptionReportsError61AndKeepsWhatWasWritten) {
  const std::string content = sampleBytes(200000);
  constexpr rlim_t limit = 100000;
  YappSender peer(link, clock);
  peer.content = content;
  peer.gap = 0.02;  // a packet at a time, as over the air
  EXPECT_EXIT(receiveWithSizeLimit(peer, limit), ::testing::ExitedWithCode(0), "shown:  ERRORE  61  !!!!!");
  const std::string partial = readFile("RX.BIN");
  EXPECT_EQ(partial.size(), limit);
  EXPECT_TRUE(partial == content.substr(0, limit)) << "the partial file is not the start of the file";
}

// The station uploads into a folder that NODUS may not write (the test drops
// root's right to write anywhere by running as nobody).
TEST_F(DiskFaults, AnUnwritableBbsFolderGivesTheStationTheErrorAndThePrompt) {
  fs::create_directories(dir / "TT");
  // The listing after the reception runs for real, as it does for the station.
  DosShell dos(con, *files);
  shell.forward = &dos;
  st.bbsMode = 1;
  st.bbsDir = "c:\\tt\\";
  YappSender peer(link, clock);
  peer.name = "NEW.BIN";
  peer.content = sampleBytes(3000);
  EXPECT_EXIT(
      uploadIntoReadOnlyFolder(peer), ::testing::ExitedWithCode(0),
      "--- sent:.* Ok invia il file \\.\\.\\.\\.\\.\\.\r.* ERRORE  70  !!!!!\r+ \\[NODUS v\\." NODUS_VERSION
          NODUS_VERSION_LETTER "\\] Yapp");
  EXPECT_FALSE(hasFile("TT/NEW.BIN"));
}

}  // namespace
}  // namespace nodus::test
