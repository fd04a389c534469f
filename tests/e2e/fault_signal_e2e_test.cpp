// SIGTERM and SIGHUP in the middle of a YAPP reception: the real nodus binary
// on a pseudo-terminal against its simulated TNC, slowed to 1200 baud so that
// the signal lands inside the transfer. What has arrived must be on disk and
// the file closed; the terminal must be back in its line mode. A terminal
// that hangs up without a signal (not the controlling one) ends it the same
// way, where it once spun on the hung-up descriptor.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <utility>

#include "helpers.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// Waits for the program are bounded by this; they end as soon as the text is there.
constexpr auto kDeadline = std::chrono::seconds(30);

// nodus on the slave side of a pseudo-terminal of 80 x 25, in a fresh folder;
// `controlling` false leaves nodus without a controlling terminal, so that
// the terminal's hang-up sends it no SIGHUP.
class PtyRun {
 public:
  explicit PtyRun(bool controlling = true) {
    dir = makeTempFolder("nodus-signal");
    winsize size{};
    size.ws_row = 25;
    size.ws_col = 80;
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ == 0) {
      if (chdir(dir.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm", 1);
      setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
      if (!controlling) {
        // Giving the terminal up sends this session leader a SIGHUP of its own.
        ::signal(SIGHUP, SIG_IGN);
        if (ioctl(STDIN_FILENO, TIOCNOTTY) != 0) _exit(125);
        ::signal(SIGHUP, SIG_DFL);
      }
      execl(NODUS_BINARY, NODUS_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~PtyRun() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  // Reads what nodus draws until `text` is among it; false at the deadline.
  // Control sequences and blanks are left out on both sides: at a slow speed
  // the text comes a few characters at a time between cursor moves, and the
  // terminal skips blanks by moving the cursor. What was drawn after the
  // text is left for the next wait, as it may have come in the same read.
  bool waitFor(std::string text) {
    std::erase(text, ' ');
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    for (;;) {
      if (plain(seen_).find(text) != std::string::npos) {
        // The shortest stretch of output from seen_ that holds the text.
        size_t lo = seen_, hi = output_.size();
        while (lo < hi) {
          const size_t mid = lo + (hi - lo) / 2;
          if (plain(seen_, mid).find(text) != std::string::npos)
            hi = mid;
          else
            lo = mid + 1;
        }
        seen_ = hi;
        return true;
      }
      if (std::chrono::steady_clock::now() > end || !readSome(100)) return false;
    }
  }
  // What has been drawn since the last text waited for, for a failure message.
  std::string recent() const { return plain(seen_); }
  void type(const std::string& keys) {
    ASSERT_EQ(write(master_, keys.data(), keys.size()), ssize_t(keys.size()));
  }
  void signal(int sig) { kill(pid_, sig); }
  // The terminal goes away: its master side is closed.
  void hangUp() { close(std::exchange(master_, -1)); }
  // The exit status once nodus has ended (its output drained meanwhile), or
  // -1 at the deadline.
  int waitForExit() {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (status_ < 0 && std::chrono::steady_clock::now() < end) {
      int raw = 0;
      if (waitpid(pid_, &raw, WNOHANG) == pid_)
        status_ = WIFEXITED(raw) ? WEXITSTATUS(raw) : 128 + WTERMSIG(raw);
      readSome(50);
    }
    return status_;
  }
  // The line discipline of the terminal as nodus left it.
  termios modes() const {
    termios t{};
    tcgetattr(master_, &t);
    return t;
  }

  fs::path dir;

 private:
  // The output from `from` to `to` (its end by default) as text.
  std::string plain(size_t from, size_t to = std::string::npos) const {
    static const std::regex control("\x1b(\\[[0-9;?]*[ -/]*[@-~]|[()][0-9A-Za-z]|[=>78])");
    std::string text = std::regex_replace(output_.substr(from, to - std::min(to, from)), control, "");
    std::erase(text, ' ');
    return text;
  }
  // False when nothing more can come (nodus has gone).
  bool readSome(int ms) {
    pollfd p{master_, POLLIN, 0};
    if (poll(&p, 1, ms) <= 0) return true;
    char buf[4096];
    ssize_t got = read(master_, buf, sizeof buf);
    if (got <= 0) return false;
    output_.append(buf, size_t(got));
    return true;
  }
  int master_ = -1;
  pid_t pid_ = -1;
  int status_ = -1;
  std::string output_;
  size_t seen_ = 0;
};

// Connects to the demo station and starts its file with AutoYapp at 1200
// baud, until a second of data has arrived.
void startReception(PtyRun& run) {
  ASSERT_TRUE(run.waitFor("Ok Programma in funzione !!")) << run.recent();
  run.type(
      "\x1b"
      "2");  // Alt-2: the speed
  ASSERT_TRUE(run.waitFor("Baud ?")) << run.recent();
  run.type("1200\r");
  ASSERT_TRUE(run.waitFor("DAYTIME")) << run.recent();
  ASSERT_TRUE(run.waitFor("cmd:")) << run.recent();
  run.type("c ik0dem\r");
  ASSERT_TRUE(run.waitFor("CONNECTED")) << run.recent();
  run.type(
      "\x1b"
      "8");  // Alt-8: AutoYapp
  ASSERT_TRUE(run.waitFor("AutoYapp Abilitata")) << run.recent();
  run.type("auto\r");
  ASSERT_TRUE(run.waitFor("Cattura: DEMO.TXT")) << run.recent();
  ASSERT_TRUE(run.waitFor("Bd =")) << run.recent();  // a second of data has arrived
}

// What arrived of the demo station's file is on disk, and no more.
void expectPartOfTheFile(const PtyRun& run) {
  const std::string arrived = fileBytes(run.dir / "DEMO.TXT");
  const std::string whole = demoStationFile();
  EXPECT_GT(arrived.size(), 0u) << "nothing of what arrived was written";
  EXPECT_LT(arrived.size(), whole.size()) << "the end came after the transfer";
  EXPECT_TRUE(arrived == whole.substr(0, arrived.size()));
}

class SignalInTransfer : public ::testing::TestWithParam<int> {};

TEST_P(SignalInTransfer, LeavesWhatArrivedOnDiskAndTheTerminalRestored) {
  PtyRun run;
  ASSERT_NO_FATAL_FAILURE(startReception(run));
  run.signal(GetParam());
  EXPECT_EQ(run.waitForExit(), 0);

  const termios modes = run.modes();
  EXPECT_TRUE(modes.c_lflag & ICANON);
  EXPECT_TRUE(modes.c_lflag & ECHO);
  expectPartOfTheFile(run);
}

TEST(TerminalHangUp, WithoutASignalEndsNodusAsSighupDoes) {
  PtyRun run(false);
  ASSERT_NO_FATAL_FAILURE(startReception(run));
  run.hangUp();
  EXPECT_EQ(run.waitForExit(), 0) << "nodus ran on after its terminal hung up";
  expectPartOfTheFile(run);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTransfer, ::testing::Values(SIGTERM, SIGHUP),
                         [](const auto& info) { return info.param == SIGTERM ? "Term" : "Hup"; });

}  // namespace
}  // namespace nodus::test
