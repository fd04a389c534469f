// The BBS dialogue: the prompts, the line reader that takes one byte per turn,
// the operator's keys during the dialogue, and the lost carrier.
#include <gtest/gtest.h>

#include <string>

#include "base/version.h"
#include "bbs/bbs.h"
#include "fixture.h"

namespace nodus::test {
namespace {

const std::string ordinaryPrompt = "\r [NODUS v." NODUS_VERSION NODUS_VERSION_LETTER
                                   "] Yapp Rx/Tx, Lharc e Dos Automatici ! (B,H,LH,YH,YD,YU,YW) ? >\r";
const std::string remoteDosPrompt = "\r Comando Dos ?  Y=Abort  X=Esce \r";
const std::string disconnectBytes = std::string(3, '\x03') + "d\r";

class BbsDialogue : public NodusTest {
 protected:
  BbsDialogue() {
    st.bbsMode = 1;
    st.bbsDir = "C:\\TT\\";
    fs::create_directory(dir / "TT");
  }
  // One pass that the operator ends with F10 at monotonic time t.
  void passEndedAt(double t) {
    con.pressAt(t, extendedKey(scan::f1 + 9));
    bbsPrompt(n);
  }
};

TEST_F(BbsDialogue, SendsThePromptOfTheModeAsOneLine) {
  struct Case {
    int32_t remoteDosActive;
    std::string prompt;
  };
  for (const Case& c : {Case{0, ordinaryPrompt}, Case{1, remoteDosPrompt}}) {
    link.takeSent();
    st.remoteDosActive = c.remoteDosActive;
    passEndedAt(clock.t + 1);
    EXPECT_EQ(link.sent, c.prompt);
    EXPECT_EQ(st.keyCode, 10);
    EXPECT_TRUE(onScreen(c.prompt.substr(1, 30)));
  }
}

TEST_F(BbsDialogue, TakesOneByteATurnAndKeepsThePartLineAcrossAnF1) {
  link.feed("ab");
  con.type("q");                     // first turn: a reminder, then "a"
  con.press(extendedKey(scan::f1));  // second turn: the pass ends before "b"
  bbsPrompt(n);
  EXPECT_EQ(st.keyCode, 1);
  EXPECT_EQ(st.bbsPartialLine, "a");
  EXPECT_EQ(st.bbsChar, "a");
  EXPECT_EQ(link.bytesWaiting(), 1);
  EXPECT_TRUE(onScreen(" Sei su BBS !! Passa su terminale con F9 !!!"));
  EXPECT_EQ(link.takeSent(), ordinaryPrompt);  // no echo, and the key sends nothing

  link.feed("c\r");  // the next pass goes on with the same line
  passEndedAt(clock.t + 1);
  EXPECT_EQ(st.bbsCommand, "ABC");
  EXPECT_EQ(st.bbsPartialLine, "");
  EXPECT_EQ(st.bbsChar, "");
  EXPECT_EQ(link.sent, ordinaryPrompt + ordinaryPrompt);  // unrecognised: prompt again
}

TEST_F(BbsDialogue, ShowsTheStationsBytesInBrownWithoutEcho) {
  link.feed("yw");
  passEndedAt(1);
  int row = con.row();
  EXPECT_EQ(con.rowText(row).substr(0, 2), "yw");
  EXPECT_EQ(con.cell(row, 1).fg, 6);
  EXPECT_EQ(con.cell(row, 2).fg, 6);
  EXPECT_EQ(con.foreground(), 7);
  EXPECT_EQ(link.sent, ordinaryPrompt);
}

TEST_F(BbsDialogue, CapitalisesOnlyTheLettersAToZ) {
  struct Case {
    std::string bytes, command;
  };
  for (const Case& c : {Case{"hello", "HELLO"}, Case{"\xe9z\x85", "\xe9Z\x85"}, Case{"a\nb\bc", "A\nB\bC"}}) {
    link.feed(c.bytes + "\r");
    passEndedAt(clock.t + 1);
    EXPECT_EQ(st.bbsCommand, c.command);
  }
}

TEST_F(BbsDialogue, AnEmptyLineEarnsNoNewPrompt) {
  link.feed("\r\n\r");
  passEndedAt(1);
  EXPECT_EQ(st.bbsCommand, "\n");
  EXPECT_EQ(link.sent, ordinaryPrompt);
}

TEST_F(BbsDialogue, ALostCarrierEndsRemoteDosModeAndDisconnects) {
  st.remoteDosActive = 1;
  clock.onAdvance = [&] {
    if (clock.t >= 1) link.dcdOn = false;
  };
  bbsPrompt(n);
  EXPECT_EQ(st.remoteDosActive, 0);
  EXPECT_EQ(link.takeSent(), remoteDosPrompt + disconnectBytes);

  clock.onAdvance = nullptr;
  link.dcdOn = true;  // the next station starts outside remote DOS mode
  passEndedAt(clock.t + 1);
  EXPECT_EQ(link.sent, ordinaryPrompt);
}

TEST_F(BbsDialogue, NoCarrierAtTheStartSendsNoPrompt) {
  link.dcdOn = false;
  st.remoteDosActive = 1;
  bbsPrompt(n);
  EXPECT_EQ(st.remoteDosActive, 0);
  EXPECT_EQ(link.sent, disconnectBytes);
}

TEST_F(BbsDialogue, AnOverlongLineIsBoundedAndNeverRun) {
  st.remoteDosActive = 1;
  writeFile("0.0", "");  // the recording shell writes no output
  link.feed("DIR " + std::string(6000, 'X'));
  passEndedAt(1);
  EXPECT_EQ(st.bbsPartialLine.size(), 4096u);

  link.feed("\rCLS\r");
  passEndedAt(clock.t + 1);
  ASSERT_EQ(shell.commands.size(), 2u);  // only CLS ran, and the reset after it
  EXPECT_EQ(shell.commands[0], "CLS > 0.0 ");
  EXPECT_EQ(link.sent, remoteDosPrompt + remoteDosPrompt + remoteDosPrompt + remoteDosPrompt);
}

}  // namespace
}  // namespace nodus::test
