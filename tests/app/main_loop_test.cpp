// The main loop and the handling of a received line: lines gathered across
// passes, the order of the steps of a completed line, the voice read-out, and
// the recovery after a failure.
#include <gtest/gtest.h>

#include "app/app.h"
#include "core/core.h"
#include "fixture.h"
#include "platform/link/text_carrier.h"

namespace nodus::test {
namespace {

class MainLoop : public NodusTest {
 protected:
  MainLoop() { link.dcdOn = false; }
  void exitAt(double t) {
    con.pressAt(t, extendedKey(scan::alt0));
    con.type("s\r");
  }
};

// A TNC that prints its connect message while DCD stays off: the operator
// is told once, a few seconds later, on a line of its own.
TEST_F(MainLoop, AConnectWithoutDcdNamesTheSettingOnce) {
  const std::string hint = " Connesso, ma il DCD resta spento: senza filo del DCD avvia con --carrier text";
  for (bool dcdFollows : {false, true}) {
    TextCarrierLink messages(link, clock, CarrierSource::dcd);
    Nodus m(messages, con, clock, *files, shell);
    initTerminalState(m.st);
    m.tncMessages = &messages;
    con.clear();
    const double start = clock.t;
    link.feedAt(start + 1, "cmd:c ik0abc\r*** CONNECTED to IK0ABC\rciao");
    std::string beforeDue, afterDue;
    clock.onAdvance = [&] {
      if (clock.t >= start + 3.9 && beforeDue.empty()) beforeDue = screen();
      if (clock.t >= start + 4.1 && afterDue.empty()) afterDue = screen();
      if (dcdFollows && clock.t >= start + 2) link.dcdOn = true;
    };
    exitAt(start + 8);
    mainLoop(m);
    clock.onAdvance = nullptr;
    link.dcdOn = false;
    EXPECT_EQ(beforeDue.find(hint), std::string::npos) << dcdFollows;
    if (dcdFollows) {
      EXPECT_EQ(afterDue.find(hint), std::string::npos);
    } else {
      EXPECT_NE(afterDue.find("ciao\n" + hint + "\n"), std::string::npos) << afterDue;
      EXPECT_EQ(screen().find(hint), screen().rfind(hint));
    }
  }
}

TEST_F(MainLoop, ALineArrivingInPiecesIsHandledOnceWhole) {
  link.feedAt(0.5, "hel");
  link.feedAt(1.5, "lo\r wor");
  std::string afterFirstPiece;
  clock.onAdvance = [&] {
    if (clock.t >= 1 && afterFirstPiece.empty()) afterFirstPiece = st.rxBuffer + "|" + st.reviewCurrent;
  };
  exitAt(3);
  mainLoop(n);

  EXPECT_EQ(afterFirstPiece, "hel|");
  EXPECT_EQ(st.reviewCurrent, "hello\n");
  EXPECT_EQ(st.rxBuffer, " wor");
  EXPECT_EQ(st.rxChar, "r");
  EXPECT_EQ(con.rowText(1).substr(0, 6), "hello ");
  EXPECT_EQ(con.rowText(2).substr(0, 5), " wor ");
}

TEST_F(MainLoop, BytesArrivingWhileALineIsTypedFollowItOnTheScreen) {
  con.type("hi");
  con.pressAt(1, "\r");
  link.feedAt(0.5, "rx\r");
  exitAt(2);
  mainLoop(n);
  EXPECT_EQ(link.sent.substr(0, 3), "hi\r");
  EXPECT_EQ(con.rowText(1).substr(0, 3), "hi ");
  EXPECT_EQ(con.rowText(2).substr(0, 3), "rx ");
  EXPECT_EQ(st.reviewCurrent, "hi\r\nrx\n");
}

// Bytes arriving faster than the screen shows them: keys are still looked at
// after a pass's share, so Alt-0 ends the program long before the flood has
// been shown.
TEST_F(MainLoop, TheKeyboardIsAnsweredWhileTheLinkFloods) {
  std::string flood;
  for (int i = 0; i < 20000; ++i) flood += std::string(79, 'x') + "\r";
  link.feed(flood);
  exitAt(0);
  mainLoop(n);
  EXPECT_FALSE(n.running);
  const int left = link.bytesWaiting();
  EXPECT_GT(left, int(flood.size()) * 9 / 10) << "the flood was shown before the key";
  // What was taken was shown, line by line.
  EXPECT_EQ(con.rowText(1).substr(0, 79), std::string(79, 'x'));
}

TEST_F(MainLoop, EveryReceivedByteReachesTheScreenUnchanged) {
  link.feed(std::string("a\0\x1b[2Jb\r", 8));
  exitAt(1);
  mainLoop(n);
  EXPECT_EQ(con.cell(1, 1).ch, 'a');
  EXPECT_EQ(con.cell(1, 2).ch, 0);
  EXPECT_EQ(con.cell(1, 3).ch, 0x1b);
  EXPECT_EQ(con.rowText(1).substr(3, 4), "[2Jb");
  EXPECT_EQ(st.reviewCurrent, std::string("a\0\x1b[2Jb\n", 8));
}

// Records, when the reader runs, what the earlier and later steps have done.
struct ProbeShell : Shell {
  explicit ProbeShell(TerminalState& t) : t(t) {}
  void run(const std::string& line) override {
    commands.push_back(line);
    seen = t.rxBuffer + "|" + t.rxChar + "|" + t.reviewCurrent + "|" + t.reviewPrevious;
  }
  TerminalState& t;
  std::vector<std::string> commands;
  std::string seen;
};

TEST_F(MainLoop, ACompletedLineGoesThroughItsStepsInOrder) {
  ProbeShell probe(st);
  shell.forward = &probe;
  n.transferFile.openWriteText(dir / "cap.txt");
  st.transferMode = 2;
  st.voiceOn = 1;
  st.alarmOn = 1;
  st.alarmText = "CQ";
  st.bufferLimit = 10;
  st.reviewCurrent = "old\n";
  st.rxBuffer = "cq de i1";
  st.rxChar = st.CR;
  onLineReceived(n);

  EXPECT_EQ(con.beeps, 3);  // the alarm saw the line before it was emptied
  // The reader ran after the line joined the buffer and before it was emptied
  // and before the rollover.
  EXPECT_EQ(probe.seen, "cq de i1||old\ncq de i1\n|");
  ASSERT_EQ(probe.commands.size(), 1u);
  EXPECT_EQ(st.rxBuffer, "");
  EXPECT_EQ(st.rxChar, "");
  EXPECT_EQ(st.voiceText, "");
  EXPECT_EQ(st.reviewPrevious, "old\ncq de i1\n");
  EXPECT_EQ(st.reviewCurrent, "");
  n.transferFile.close();
  EXPECT_EQ(readFile("cap.txt"), "cq de i1\r\n");
}

TEST_F(MainLoop, TheReaderGetsOnlyLettersDigitsAndBlanksOfShortLines) {
  struct Case {
    std::string line;
    std::string spoken;  // empty: not spoken
  };
  const std::string ninetyNine(99, 'a');
  for (const Case& c :
       {Case{"Ciao 73!", "Ciao 73 "}, Case{"\n", " "}, Case{"$(rm -rf ~);`x`", "  rm  rf     x "},
        Case{ninetyNine, ninetyNine}, Case{ninetyNine + "!", ""}, Case{"", ""}}) {
    shell.commands.clear();
    st.voiceOn = 1;
    st.voiceText = c.line;
    speakLine(n);
    EXPECT_EQ(st.voiceText, "");
    if (c.spoken.empty()) {
      EXPECT_TRUE(shell.commands.empty()) << c.line;
    } else {
      EXPECT_EQ(st.commandText, "c:\\sbpro\\sbtalker\\read >nul " + c.spoken + "\n");
      ASSERT_EQ(shell.commands.size(), 1u) << c.line;
      EXPECT_EQ(shell.commands[0].rfind("c:\\sbpro\\sbtalker\\read >nul " + c.spoken, 0), 0u);
    }
  }
  st.voiceOn = 0;
  st.voiceText = "off";
  speakLine(n);
  EXPECT_EQ(st.voiceText, "off");
}

TEST_F(MainLoop, AFailureIsReportedAndTheLoopRunsOn) {
  fs::create_directory(dir / "0.buf");  // the save of Alt-6 cannot write it
  con.press(extendedKey(scan::alt1 + 5));
  con.type("s\r");
  link.feedAt(2, "after\r");
  exitAt(3);
  mainLoop(n);
  EXPECT_TRUE(onScreen(" ERRORE  75  !!!!!"));
  EXPECT_EQ(st.reviewCurrent, "after\n");
  EXPECT_FALSE(n.running);
}

TEST_F(MainLoop, AnIdlePassRestsInsteadOfSpinning) {
  int waits = 0;
  clock.onAdvance = [&] { ++waits; };
  exitAt(1);
  mainLoop(n);
  // One rest of 10 ms per idle pass: about a hundred in one second.
  EXPECT_GE(waits, 95);
  EXPECT_LE(waits, 105);
}

}  // namespace
}  // namespace nodus::test
