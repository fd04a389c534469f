// The real nodus binary in a real terminal: tmux at 80 x 25 on the simulated
// TNC, the screen read back as the user sees it, keys typed as the user types
// them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>

#include "helpers.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// Waits for the program are bounded by this; they end as soon as the text is there.
constexpr auto kDeadline = std::chrono::seconds(20);

std::string quoted(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// A private tmux server with one session running nodus in a fresh folder;
// the shell around it writes nodus's exit status and the terminal modes it
// left behind into that folder.
class Terminal {
 public:
  Terminal(int width, int height) {
    dir_ = makeTempFolder("nodus-e2e");
    // The server's socket in the test's own folder: no name another run shares.
    socket_ = dir_ / "tmux.socket";
    const std::string inner = "cd " + quoted(dir_.string()) + " && " + quoted(NODUS_BINARY) + "; echo $? > " +
                              quoted((dir_ / "exit-status").string()) + "; stty -a > " +
                              quoted((dir_ / "modes-after").string());
    tmux("-f /dev/null new-session -d -s nodus -x " + std::to_string(width) + " -y " +
         std::to_string(height) + " " + quoted("sh -c " + quoted(inner)));
  }
  ~Terminal() {
    tmux("kill-server");
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  const fs::path& dir() const { return dir_; }
  std::string tmux(const std::string& args) {
    return commandOutput("tmux -S " + quoted(socket_.string()) + " " + args + " 2>/dev/null");
  }
  std::string screen() { return tmux("capture-pane -p -t nodus"); }
  void keys(const std::string& tmuxKeys) { tmux("send-keys -t nodus " + tmuxKeys); }
  // A line typed as it is, then Enter.
  void typeLine(const std::string& text) {
    tmux("send-keys -t nodus -l " + quoted(text));
    keys("Enter");
  }

  // The screen once `pattern` is on it, or the last screen seen at the deadline.
  std::string waitFor(const std::string& pattern) {
    const std::regex re(pattern);
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    std::string s;
    while (!std::regex_search(s = screen(), re) && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return s;
  }

  // The terminal modes once nodus has ended (the shell writes them after
  // the status).
  std::string modesAfter() {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    std::string modes;
    while (std::chrono::steady_clock::now() < end) {
      modes = fileBytes(dir_ / "modes-after");
      if (modes.find('\n') != std::string::npos) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return modes;
  }
  // The process id of nodus itself (the shell's child).
  std::string nodusPid() {
    const std::string shell = tmux("display-message -p -t nodus '#{pane_pid}'");
    return commandOutput("pgrep -P " + std::to_string(std::stol(shell)));
  }

  // nodus's exit status once it has ended, or -1 at the deadline.
  int waitForExit() {
    const auto end = std::chrono::steady_clock::now() + kDeadline;
    while (std::chrono::steady_clock::now() < end) {
      std::ifstream f(dir_ / "exit-status");
      int status = -1;
      if (f >> status) return status;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
  }

 private:
  fs::path dir_;
  fs::path socket_;
};

bool has(const std::string& screen, const std::string& pattern) {
  return std::regex_search(screen, std::regex(pattern));
}

TEST(StartupE2e, ShowsTheStartUpScreenOnTheSimulatedTncAndLeavesWithAlt0) {
  Terminal term(80, 25);
  const std::string s = term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  EXPECT_TRUE(has(s, "(^|\n)   NODUS v\\.1\\.2d - YAPP per PC e Compatibili con BBS, LHARC e DOS\n")) << s;
  EXPECT_TRUE(has(s, "\n                    Ok Programma in funzione !!\n")) << s;
  EXPECT_TRUE(
      has(s, "\nTNC-2 simulato, \\?=aiuto\\. TNC vero: --device /dev/ttyUSB0 o rfc2217://host:porta\n"))
      << s;
  EXPECT_TRUE(has(s, "\ncmd:conm t\nCONMODE was CONVERS\n")) << s;
  EXPECT_TRUE(has(s, "\ncmd:DA [0-9]{12}\ncmd:DA\nDAYTIME ")) << s;

  term.keys("M-0");
  const std::string question = term.waitFor("Sei sicuro di voler uscire dal NODUS \\?  S=Si");
  EXPECT_TRUE(has(question, "Sei sicuro di voler uscire dal NODUS \\?  S=Si")) << question;
  term.keys("s Enter");
  EXPECT_EQ(term.waitForExit(), 0);
  // The terminal is back in its usual line mode.
  EXPECT_TRUE(has(term.modesAfter(), " icanon ")) << term.modesAfter();
  EXPECT_TRUE(has(term.modesAfter(), " echo ")) << term.modesAfter();
}

TEST(StartupE2e, ATerminationSignalEndsItWithTheTerminalRestored) {
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    Terminal term(80, 25);
    term.waitFor("Ok Programma in funzione !!");
    const std::string pid = term.nodusPid();
    ASSERT_FALSE(pid.empty());
    commandOutput("kill -" + std::string(signal) + " " + pid);
    EXPECT_EQ(term.waitForExit(), 0) << signal;
    EXPECT_TRUE(has(term.modesAfter(), " icanon ")) << signal << term.modesAfter();
  }
}

TEST(StartupE2e, TellsASmallTerminalAndDrawsOnceItIsLargeEnough) {
  Terminal term(70, 20);
  const std::string small = term.waitFor("almeno 80 x 25");
  EXPECT_TRUE(has(small, "^NODUS ha bisogno di un terminale di almeno 80 x 25 \\(ora 70 x 20\\)")) << small;
  term.tmux("resize-window -t nodus -x 80 -y 25");
  const std::string large = term.waitFor("Ok Programma in funzione !!");
  EXPECT_TRUE(has(large, "\n   NODUS v\\.1\\.2d")) << large;
  EXPECT_FALSE(has(large, "almeno 80 x 25")) << large;
}

TEST(DemoStationE2e, SendsAFileThatAutoYappTakesAndLeavesOnF2) {
  Terminal term(80, 25);
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  term.typeLine("c ik0dem");
  EXPECT_TRUE(has(term.waitFor("IK0DEM: Ciao!"), "\n\\*\\*\\* CONNECTED to IK0DEM\n"));
  term.keys("M-8");
  term.waitFor("Cattura AutoYapp Abilitata");
  term.typeLine("auto");
  const std::string done = term.waitFor("IK0DEM: Inviato DEMO.TXT");
  EXPECT_TRUE(has(done, "Trasferimento YAPP OK !!")) << done;
  const std::string file = fileBytes(term.dir() / "DEMO.TXT");
  EXPECT_EQ(file.size(), 2640u);
  EXPECT_TRUE(file.ends_with("riga 40 di 40.\r\n"));
  term.keys("F2");
  EXPECT_TRUE(
      has(term.waitFor("DISCONNECTED\ncmd:"), "Disconnetto\\.\\.\\.\n+cmd:d\n\\*\\*\\* DISCONNECTED\ncmd:"));
}

TEST(DemoStationE2e, AVisitorUsesTheBbsAndLeavesWithB) {
  Terminal term(80, 25);
  fs::create_directory(term.dir() / "bbs");
  std::ofstream(term.dir() / "bbs" / "LEGGIMI.TXT") << "ciao\r\n";
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  term.keys("F8");
  term.waitFor("Dir del NODUS");
  term.typeLine("c:\\bbs\\");
  term.waitFor("BBS=ON");
  term.typeLine("bbs");
  const std::string s = term.waitFor("\nB\n+ Disconnetto\\.\\.\\.\n+cmd:d\n\\*\\*\\* DISCONNECTED\ncmd:");
  EXPECT_TRUE(has(s, "\nYW\n+ Volume in drive C")) << s;
  EXPECT_TRUE(has(s, "LEGGIMI  TXT")) << s;
  EXPECT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;
}

}  // namespace
}  // namespace nodus::test
