// Start-up from the link on: the TNC power check, the TNC set-up only while no
// connection is up, the speed question, and the exit.
#include <gtest/gtest.h>

#include <regex>
#include <vector>

#include "app/app.h"
#include "base/text.h"
#include "base/version.h"
#include "core/core.h"
#include "fixture.h"
#include "helpers.h"

namespace nodus::test {
namespace {

class Startup : public NodusTest {
 protected:
  Startup() {
    link.opened = false;
    link.dcdOn = false;
    // A TNC in command mode: it prompts at every CR.
    link.onWrite = [this](const std::string& bytes) {
      if (bytes == "\r" && prompting) link.feed("\rcmd:");
    };
  }
  bool prompting = true;
  // Keys that end the program at monotonic time t.
  void exitAt(double t) {
    con.pressAt(t, extendedKey(scan::alt0));
    con.type("s\r");
  }
  const std::string accendi = "     ****   ACCENDI IL TNC  !!!!!  Tasto Esc=Esce";
  const std::string settings9600 = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";
};

TEST_F(Startup, WaitsForTheTncAtRow16ThenSetsItUp) {
  link.ctsOn = false;
  std::string waitingRow;
  clock.onAdvance = [&] {
    if (clock.t >= 3 && !link.ctsOn) {
      waitingRow = con.rowText(16);
      link.ctsOn = true;
    }
  };
  con.pressAt(1, "x");  // dropped by the power check
  exitAt(5);
  runProgram(n);

  EXPECT_EQ(waitingRow, std::string(9, ' ') + accendi + std::string(80 - 9 - accendi.size(), ' '));
  EXPECT_EQ(link.settings, settings9600);
  EXPECT_TRUE(std::regex_match(link.sent, std::regex("\rconm t\rDA 2612221052(0[89]|1[0-9])\rDA\r")))
      << link.sent;
  EXPECT_TRUE(onScreen("                    Ok Programma in funzione !!"));
  // The TNC's answers below it, the prompt to the first CR among them.
  EXPECT_GT(screen().find("cmd:"), screen().find("Ok Programma"));
  EXPECT_EQ(st.heldFromTnc, "");
  EXPECT_FALSE(onScreen("ATTENZIONE"));
  EXPECT_TRUE(con.cursorVisible());
  EXPECT_FALSE(n.running);
  EXPECT_FALSE(link.isOpen());
}

// A TNC that does not prompt at the CR was left in converse or transparent
// mode: three Ctrl-C, each with the guard times of a TNC-2 (CMDTIME 1 s)
// around them, bring it back before the set-up.
TEST_F(Startup, ATncThatDoesNotPromptIsBroughtBackToCommandModeFirst) {
  prompting = false;
  link.opened = true;
  initTnc(n);
  ASSERT_EQ(link.sent.substr(0, 4), "\r\x03\x03\x03");
  EXPECT_TRUE(std::regex_match(link.sent.substr(4), std::regex("conm t\rDA [0-9]{12}\rDA\r"))) << link.sent;
  const std::vector<double>& at = link.sentTimes;
  EXPECT_GE(micros(at[1] - at[0]), micros(1));
  EXPECT_LT(micros(at[2] - at[1]), micros(1));
  EXPECT_LT(micros(at[3] - at[2]), micros(1));
  EXPECT_GE(micros(at[4] - at[3]), micros(1));
}

TEST_F(Startup, ATncThatPromptsIsSetUpAtOnce) {
  link.opened = true;
  initTnc(n);
  EXPECT_TRUE(std::regex_match(link.sent, std::regex("\rconm t\rDA [0-9]{12}\rDA\r"))) << link.sent;
  EXPECT_EQ(micros(link.sentTimes.back() - link.sentTimes.front()), 0);
  // The prompt waits for the main loop, below the start-up's lines.
  EXPECT_EQ(st.heldFromTnc, "\rcmd:");
  EXPECT_FALSE(onScreen("cmd:"));
}

TEST_F(Startup, APowerCheckThatWaitsNamesTheSettingForACableWithoutCts) {
  const std::string hint = " Nessun CTS dal TNC: se il cavo non ha il filo del CTS, avvia con --flow n";
  link.ctsOn = false;
  std::string row18At4, row18At6;
  clock.onAdvance = [&] {
    if (clock.t >= 4.9 && row18At4.empty()) row18At4 = con.rowText(18);
    if (clock.t >= 6 && row18At6.empty()) row18At6 = con.rowText(18);
    if (clock.t >= 20) link.ctsOn = true;
  };
  EXPECT_TRUE(waitForTnc(n));
  EXPECT_EQ(row18At4, std::string(80, ' '));
  EXPECT_EQ(row18At6, hint + std::string(80 - hint.size(), ' '));
  // Once: the line stays where it was, below the power check's row.
  EXPECT_EQ(screen().find(hint), screen().rfind(hint));
  EXPECT_EQ(con.rowText(16).substr(9, accendi.size()), accendi);
}

TEST_F(Startup, ATncThatComesOnWithinSecondsGetsNoHint) {
  link.ctsOn = false;
  clock.onAdvance = [&] {
    if (clock.t >= 4.9) link.ctsOn = true;
  };
  EXPECT_TRUE(waitForTnc(n));
  EXPECT_FALSE(onScreen("--flow n"));
}

TEST_F(Startup, EscDuringThePowerCheckEndsWithEverythingClosed) {
  link.ctsOn = false;
  n.transferFile.openWriteText(dir / "cap.txt");
  n.transferFile.write("kept");
  con.pressAt(2, "a");
  con.pressAt(2, st.ESC);
  runProgram(n);

  EXPECT_FALSE(n.running);
  EXPECT_FALSE(link.isOpen());
  EXPECT_FALSE(n.transferFile.isOpen());
  EXPECT_EQ(readFile("cap.txt"), "kept");
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(con.rowText(16).substr(9, accendi.size()), accendi);
  EXPECT_FALSE(onScreen("Ok Programma"));
}

TEST_F(Startup, AConnectionUpAtStartGetsNothingAndAWarning) {
  link.dcdOn = true;
  exitAt(1);
  runProgram(n);

  EXPECT_EQ(link.sent, "");
  const std::string s = screen();
  size_t warning = s.find("\n  ATTENZIONE ! il DCD e' ATTIVO: Sei connesso ??\n");
  size_t ok = s.find("\n                    Ok Programma in funzione !!\n");
  ASSERT_NE(warning, std::string::npos);
  ASSERT_NE(ok, std::string::npos);
  EXPECT_LT(warning, ok);
}

TEST_F(Startup, StartsOnTheStatusScreenWithTheMessagesBelowIt) {
  exitAt(1);
  runProgram(n);
  // The status screen fills rows 1 to 15; the start-up lines follow it.
  const std::string title = "   NODUS v." NODUS_VERSION NODUS_VERSION_LETTER;
  EXPECT_EQ(con.rowText(2).substr(0, title.size()), title);
  EXPECT_EQ(con.rowText(16), std::string(80, ' '));
  EXPECT_EQ(con.rowText(17).substr(0, 47), "                    Ok Programma in funzione !!");
}

TEST_F(Startup, ExitAnswers) {
  struct Case {
    std::string answer;
    bool ends;
  };
  for (const Case& c :
       {Case{"s", true}, Case{" S ", true}, Case{"", false}, Case{"n", false}, Case{"si", false}}) {
    n.running = true;
    link.opened = true;
    shell.commands.clear();
    con.type(c.answer + "\r");
    confirmExit(n);
    EXPECT_EQ(!n.running, c.ends) << c.answer;
    EXPECT_EQ(!link.isOpen(), c.ends) << c.answer;
    std::vector<std::string> run;
    for (const std::string& command : shell.commands) run.push_back(upperAscii(command));
    const std::vector<std::string> expected =
        c.ends ? std::vector<std::string>{"DEL 0.0", "CLS"} : std::vector<std::string>{};
    EXPECT_EQ(run, expected) << c.answer;
  }
  EXPECT_TRUE(onScreen(" Sei sicuro di voler uscire dal NODUS ?  S=Si"));
}

TEST_F(Startup, ExitWithAStationConnectedInBbsModeStillEnds) {
  st.bbsMode = 1;
  st.remoteDosActive = 1;
  link.dcdOn = true;
  n.transferFile.openWriteText(dir / "cap.txt");
  con.type("s\r");
  confirmExit(n);
  EXPECT_FALSE(n.running);
  EXPECT_FALSE(link.isOpen());
  EXPECT_FALSE(n.transferFile.isOpen());
  EXPECT_EQ(link.sent, "");
  ASSERT_EQ(shell.commands.size(), 2u);
  EXPECT_EQ(upperAscii(shell.commands[0]), "DEL 0.0");
}

TEST_F(Startup, SpeedQuestionReopensTheLinkAndSetsUpTheTnc) {
  struct Case {
    std::string answer;
    std::string settings;
  };
  for (const Case& c :
       {Case{"", settings9600}, Case{"4800", "com1:4800,n,8,1,cs2500,cd0,ds0,rb10000,tb10000"}}) {
    link.opened = true;
    link.takeSent();
    con.type(c.answer + "\r");
    con.clear();
    con.locate(20, 1);
    st.keyCode = 63;  // Alt-2
    dispatchKey(n);
    EXPECT_EQ(link.settings, c.settings);
    EXPECT_TRUE(link.isOpen());
    EXPECT_EQ(link.sent.substr(0, 8), "\rconm t\r") << c.answer;
    EXPECT_EQ(con.rowText(4).substr(0, 12), "   F1=Help F");  // the status screen
  }
}

TEST_F(Startup, ASpeedThePortRefusesLeavesTheLinkClosedAndUnread) {
  link.opened = true;
  link.openFailure = 5;
  link.feed("queued\r");
  con.type("123456\r");
  askSpeed(n);
  initTnc(n);
  EXPECT_FALSE(link.isOpen());
  EXPECT_EQ(link.sent, "");
  EXPECT_TRUE(onScreen(" *** Porta non aperta a 123456 baud (ERRORE 5): collegamento chiuso"));
  EXPECT_TRUE(onScreen(" *** Alt-2 per scegliere un'altra velocita'"));

  // The main loop runs on without touching the closed link.
  exitAt(clock.t + 1);
  mainLoop(n);
  EXPECT_EQ(link.bytesWaiting(), 7);
  EXPECT_FALSE(onScreen("queued"));
  EXPECT_EQ(st.rxBuffer, "");
}

}  // namespace
}  // namespace nodus::test
