// The capture menu: its answers, the automatic cat names, the ASCII capture
// through the main loop, the resume preparation and the BBS upload path.
#include "app/app.h"
#include "core/core.h"
#include "fixture.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus::test {
namespace {

const std::string F3 = extendedKey(scan::f1 + 2), ESC = "\x1b";

class CaptureMenu : public NodusTest {
 protected:
  // Runs the main loop until the test clock passes `seconds`.
  void runUntil(double seconds) {
    // The callback takes seconds by value because it stays on the clock after runUntil returns.
    // Clearing n.running once the time is strictly past seconds is what brings mainLoop back.
    clock.onAdvance = [this, seconds] {
      if (clock.t > seconds) n.running = false;
    };
    mainLoop(n);
  }
};

TEST_F(CaptureMenu, AnswersSelectTheMode) {
  struct Case {
    const char* answer;
    int mode;
  };
  for (auto c : {Case{"y", 1}, Case{"Y", 1}, Case{"e", 4}, Case{"", 2}, Case{"yes", 2}, Case{"x", 2}}) {
    // Three answers are queued: the mode, an empty command, then the name. The answer is also the
    // name's ending, so no round meets a file made by an earlier one, which would be refused and
    // leave mode 0.
    con.type(std::string(c.answer) + "\r\rNAME" + c.answer + "\r");
    captureMenu(n);
    EXPECT_EQ(st.transferMode, c.mode) << c.answer;
    EXPECT_EQ(st.listAfterTransfer, 1) << c.answer;
    // In mode 1 the menu neither opens nor creates the file; in modes 2 and 4 it does both before
    // returning.
    EXPECT_EQ(n.transferFile.isOpen(), c.mode != 1) << c.answer;
    EXPECT_EQ(hasFile(std::string("NAME") + c.answer), c.mode != 1) << c.answer;
    // The fixture lives through all rounds, so the mode and the open file are put back by hand, or
    // one round's result could pass for the next one's.
    st.transferMode = 0;
    n.transferFile.close();
  }
  EXPECT_TRUE(onScreen("  Cattura o edita - E=Edita  Ret=Ascii  Y=Yapp  R=Resume "));
  EXPECT_TRUE(onScreen("  Esc = Chiude il file ed esce"));
}

TEST_F(CaptureMenu, AutomaticNamesCountOnEvenWhenRefused) {
  // Round one is offered cat0 and refused, yet the number moves on: rounds two and three create
  // cat1 and cat2, leaving 3 for the next name.
  writeFile("cat0", "taken");
  for (int i = 0; i < 3; ++i) {
    con.type("\r\r0\r");
    captureMenu(n);
  }
  EXPECT_TRUE(onScreen("  Nome file ? 0=cat0 Ret=Esce 0"));
  EXPECT_TRUE(onScreen("  File Esistente !!!"));
  EXPECT_TRUE(onScreen("  Nome file ? 0=cat1 Ret=Esce 0"));
  EXPECT_TRUE(onScreen("  Nome file ? 0=cat2 Ret=Esce 0"));
  EXPECT_EQ(readFile("cat0"), "taken");
  EXPECT_TRUE(hasFile("cat1"));
  EXPECT_TRUE(hasFile("cat2"));
  EXPECT_EQ(st.captureNumberText, "3");
}

TEST_F(CaptureMenu, AsciiCaptureThroughTheMainLoop) {
  con.press(F3);
  con.type("\r\rLOG.TXT\r");
  link.feedAt(1, "abc\r\rrest");
  con.pressAt(2, ESC);
  runUntil(3);
  // Each carriage return is stored as CR LF, so the second one gives an empty line. The unfinished
  // "rest" is not in the file after Esc closes it.
  EXPECT_EQ(readFile("LOG.TXT"), "abc\r\n\r\n");
  EXPECT_TRUE(onScreen(" Chiudo il File LOG.TXT"));
  EXPECT_EQ(st.transferMode, 0);
}

TEST_F(CaptureMenu, EmptyOrExistingNameEndsTheMenu) {
  writeFile("OLD.TXT", "x");
  // Yapp mode creates no file here, but an existing name is refused all the same.
  for (const char* name : {"", "OLD.TXT"}) {
    con.type(std::string("y\r\r") + name + "\r");
    captureMenu(n);
    EXPECT_EQ(st.transferMode, 0) << name;
  }
  EXPECT_TRUE(onScreen(" Chiudo !"));
  EXPECT_TRUE(onScreen("  File Esistente !!!"));
  EXPECT_EQ(readFile("OLD.TXT"), "x");
}

TEST_F(CaptureMenu, CommandForTheBbsGoesToTheLinkOnly) {
  con.type("y\rYU FILE\rRX.BIN\r");
  captureMenu(n);
  // The command goes out with its carriage return and is kept without it; the exact match also
  // shows that no other answer reaches the link.
  EXPECT_EQ(link.sent, "YU FILE\r");
  EXPECT_EQ(st.remoteCommand, "YU FILE");
}

TEST_F(CaptureMenu, AutoYappIsSwitchedOff) {
  st.autoYapp = 1;
  con.type("\r\rLOG.TXT\r");
  captureMenu(n);
  EXPECT_TRUE(onScreen("  Disabilito AutoYapp !!"));
  EXPECT_EQ(st.autoYapp, 0);
}

struct Resume {
  const char* count;
  size_t fileSize;
  int32_t offset;  // -1: refused
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Resume's namespace; it
// words the parameter in failure messages.
void PrintTo(const Resume& r, std::ostream* os) {
  *os << "count \"" << r.count << "\" of " << r.fileSize << " bytes";
}

class ResumeCases : public CaptureMenu, public ::testing::WithParamInterface<Resume> {};

TEST_P(ResumeCases, PrepareTheReplyOrEndTheTransfer) {
  writeFile("OLD.BIN", std::string(GetParam().fileSize, 'x'));
  con.type(std::string("r\r") + GetParam().count + "\r\rOLD.BIN\r");
  captureMenu(n);
  int32_t offset = GetParam().offset;
  if (offset < 0) {
    EXPECT_EQ(st.transferMode, 0);
    EXPECT_EQ(st.resumeRequested, 0);
    EXPECT_EQ(st.resumeReply, "");
    return;
  }
  EXPECT_EQ(st.transferMode, 1);
  EXPECT_EQ(st.resumeRequested, 1);
  EXPECT_EQ(st.resumeOffset, offset);
  EXPECT_EQ(st.resumeReply, buildResumePacket(offset));
  // The screen counts bytes from one: offset 744 is shown as 745 of 1000.
  EXPECT_TRUE(onScreen("  File OLD.BIN Resume dal byte  " + std::to_string(offset + 1) + " su " +
                       std::to_string(GetParam().fileSize)));
}

// An empty count or 0 goes back 256 bytes from the end: 1000 gives 744 and 257 gives 1, while 256
// would give 0 and is refused. A typed count may equal the file size but not pass it; spaces
// around it are accepted, a letter or minus sign is not.
INSTANTIATE_TEST_SUITE_P(Counts, ResumeCases,
                         ::testing::Values(Resume{"", 1000, 744}, Resume{"0", 1000, 744},
                                           Resume{" 500 ", 1000, 500}, Resume{"1000", 1000, 1000},
                                           Resume{"1001", 1000, -1}, Resume{"", 256, -1}, Resume{"", 257, 1},
                                           Resume{"12x", 1000, -1}, Resume{"-5", 1000, -1},
                                           Resume{"", 0, -1}));

TEST_F(CaptureMenu, AutomaticResumeReplyBytes) {
  writeFile("OLD.BIN", std::string(1000, 'x'));
  con.type("r\r\r\rOLD.BIN\r");
  captureMenu(n);
  // The length 9 is given because the reply holds zero bytes, at which a plain literal would be
  // cut short. Seven bytes follow the \x07.
  EXPECT_EQ(st.resumeReply, std::string("\x15\x07R\0 744\0", 9));
}

TEST_F(CaptureMenu, BbsUploadAsksNothing) {
  // No keys are queued: the name already in st.fileName stands in for the answers.
  st.bbsMode = 1;
  st.fileName = "UP.BIN";
  captureMenu(n);
  EXPECT_FALSE(onScreen("Cattura o edita"));
  EXPECT_EQ(link.sent, " Ok invia il file ......\r");
  EXPECT_EQ(st.transferMode, 1);
  EXPECT_EQ(st.listAfterTransfer, 1);
}

TEST_F(CaptureMenu, InBbsModeWithoutANameItEndsAtOnce) {
  st.bbsMode = 1;
  captureMenu(n);
  EXPECT_FALSE(onScreen("Cattura o edita"));
  EXPECT_TRUE(onScreen(" Chiudo !"));
  EXPECT_EQ(st.transferMode, 0);
}

}  // namespace
}  // namespace nodus::test
