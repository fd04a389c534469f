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

#include "base/version.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "tmux_terminal.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// nodus with no arguments, on its simulated TNC.
class Terminal : public TmuxTerminal {
 public:
  Terminal(int width, int height) : TmuxTerminal(width, height, NODUS_BINARY) {}
};

TEST(StartupE2e, ShowsTheStartUpScreenOnTheSimulatedTncAndLeavesWithAlt0) {
  Terminal term(80, 25);
  // The DAYTIME answer followed by a fresh prompt is the last thing checked of the start-up, so
  // once it shows, the lines tested below are already on the screen.
  const std::string s = term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  // The version macros are string literals joined into the pattern unescaped, so a dot inside them
  // would match any character.
  EXPECT_TRUE(has(s, "(^|\n)   NODUS v\\." NODUS_VERSION NODUS_VERSION_LETTER
                     " - YAPP per PC e Compatibili con BBS, LHARC e DOS\n"))
      << s;
  EXPECT_TRUE(has(s, "\n                    Ok Programma in funzione !!\n")) << s;
  EXPECT_TRUE(
      has(s, "\nTNC-2 simulated, \\? for help\\. Real: --device /dev/ttyUSB0 or rfc2217://host:port\n"))
      << s;
  EXPECT_TRUE(has(s, "\ncmd:conm t\nCONMODE was CONVERS\n")) << s;
  // DA with twelve digits sets the clock; DA alone then reads it back.
  EXPECT_TRUE(has(s, "\ncmd:DA [0-9]{12}\ncmd:DA\nDAYTIME ")) << s;

  // M-0 is tmux's notation for Alt-0.
  term.keys("M-0");
  const std::string question = term.waitFor("Sei sicuro di voler uscire dal NODUS \\?  S=Si");
  EXPECT_TRUE(has(question, "Sei sicuro di voler uscire dal NODUS \\?  S=Si")) << question;
  term.keys("s Enter");
  EXPECT_EQ(term.waitForExit(), 0);
  // The terminal is back in its usual line mode.
  EXPECT_TRUE(has(term.modesAfter(), " icanon ")) << term.modesAfter();
  // The leading space matters: a mode that is off reads "-echo", which must not match.
  EXPECT_TRUE(has(term.modesAfter(), " echo ")) << term.modesAfter();
}

TEST(StartupE2e, ATerminationSignalEndsItWithTheTerminalRestored) {
  // Each signal ends the program, so every pass needs a terminal of its own.
  for (const char* signal : {"TERM", "HUP", "INT"}) {
    Terminal term(80, 25);
    term.waitFor("Ok Programma in funzione !!");
    const std::string pid = term.programPid();
    // With an empty pid the kill below would have no target and the wait for the exit would
    // mislead.
    ASSERT_FALSE(pid.empty());
    commandOutput("kill -" + std::string(signal) + " " + pid);
    // Status 0 means the program caught the signal and left by itself; a process killed by a
    // signal has no such status.
    EXPECT_EQ(term.waitForExit(), 0) << signal;
    EXPECT_TRUE(has(term.modesAfter(), " icanon ")) << signal << term.modesAfter();
  }
}

TEST(StartupE2e, TellsASmallTerminalAndDrawsOnceItIsLargeEnough) {
  Terminal term(70, 20);
  const std::string small = term.waitFor("almeno 80 x 25");
  EXPECT_TRUE(has(small, "^NODUS ha bisogno di un terminale di almeno 80 x 25 \\(ora 70 x 20\\)")) << small;
  // Exactly the minimum size, so the limit itself must count as large enough.
  term.tmux("resize-window -t nodus -x 80 -y 25");
  const std::string large = term.waitFor("Ok Programma in funzione !!");
  EXPECT_TRUE(has(large, "\n   NODUS v\\." NODUS_VERSION NODUS_VERSION_LETTER)) << large;
  EXPECT_FALSE(has(large, "almeno 80 x 25")) << large;
}

TEST(DemoStationE2e, SendsAFileThatAutoYappTakesAndLeavesOnF2) {
  Terminal term(80, 25);
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  term.typeLine("c ik0dem");
  EXPECT_TRUE(has(term.waitFor("IK0DEM: Ciao!"), "\n\\*\\*\\* CONNECTED to IK0DEM\n"));
  // Capture has to be on before "auto" makes the station send, or nothing would take the file.
  term.keys("M-8");
  term.waitFor("Cattura AutoYapp Abilitata");
  term.typeLine("auto");
  const std::string done = term.waitFor("IK0DEM: Inviato DEMO.TXT");
  EXPECT_TRUE(has(done, "Trasferimento YAPP OK !!")) << done;
  const std::string file = fileBytes(term.dir() / "DEMO.TXT");
  // The size shows that nothing was lost or added on the way, and the ending that the last line
  // came whole.
  EXPECT_EQ(file.size(), 2640u);
  EXPECT_TRUE(file.ends_with("riga 40 di 40.\r\n"));
  term.keys("F2");
  EXPECT_TRUE(
      has(term.waitFor("DISCONNECTED\ncmd:"), "Disconnetto\\.\\.\\.\n+cmd:d\n\\*\\*\\* DISCONNECTED\ncmd:"));
}

TEST(DemoStationE2e, AVisitorUsesTheBbsAndLeavesWithB) {
  Terminal term(80, 25);
  fs::create_directory(term.dir() / "bbs");
  // The temporary stream closes at the end of this statement, so the file is complete on disk
  // before the BBS lists it.
  std::ofstream(term.dir() / "bbs" / "LEGGIMI.TXT") << "ciao\r\n";
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  openBbs(term, "c:\\bbs\\");
  term.typeLine("bbs");
  // Waits for the end of the whole visit, from the visitor's B to the prompt after the
  // disconnection, so that the listing can be checked on the same screen.
  const std::string s = term.waitFor("\nB\n+ Disconnetto\\.\\.\\.\n+cmd:d\n\\*\\*\\* DISCONNECTED\ncmd:");
  EXPECT_TRUE(has(s, "\nYW\n+ Volume in drive C")) << s;
  EXPECT_TRUE(has(s, "LEGGIMI  TXT")) << s;
  EXPECT_TRUE(has(s, "\\*\\*\\* DISCONNECTED\ncmd:")) << s;
}

}  // namespace
}  // namespace nodus::test
