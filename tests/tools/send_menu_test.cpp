// The send menu, the preparation of the file to send, Alt-3 with "PARA1" and
// the ASCII send line by line.
#include "app/app.h"
#include "core/core.h"
#include "fixture.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus::test {
namespace {

const std::string ESC = "\x1b", ALT3 = extendedKey(scan::alt1 + 2);

class SendMenu : public NodusTest {
 protected:
  // Takes an absolute time on the virtual clock, not a duration. The hook stays installed after
  // the return, so it holds seconds by value, and n.running stays false until a test sets it
  // again.
  void runUntil(double seconds) {
    clock.onAdvance = [this, seconds] {
      if (clock.t > seconds) n.running = false;
    };
    mainLoop(n);
  }
};

TEST_F(SendMenu, AsciiSendOfAThreeLineFile) {
  writeFile("TEXT.TXT", "abc\r\n\r\nde\r\n");
  // The first Return picks the ASCII send, the second leaves the line for the station empty so
  // that nothing is sent for it, and then comes the file name.
  con.type("\r\rTEXT.TXT\r");
  sendMenu(n);
  EXPECT_EQ(st.transferMode, 3);
  // The length counts the line ends as stored: 5 + 2 + 4 = 11 bytes. On the link each CR LF
  // becomes a lone CR, and the empty line still sends its own.
  EXPECT_EQ(st.fileLength, 11);
  EXPECT_EQ(st.listAfterTransfer, 0);
  sendTextFile(n);
  EXPECT_EQ(link.sent, "abc\r\rde\r");
  EXPECT_TRUE(onScreen("abc\n\nde\n"));
  EXPECT_TRUE(onScreen(" Chiudo il File TEXT.TXT"));
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_TRUE(shell.commands.empty());
}

TEST_F(SendMenu, KeysAreTakenOnePerLineAndEscStops) {
  writeFile("TEXT.TXT", "one\r\ntwo\r\nthree\r\n");
  con.type("\r\rTEXT.TXT\r");
  sendMenu(n);
  // The x is used up with the first line and has no effect, Esc is read before "two" goes out, and
  // y stays in the queue for the check below.
  con.type("x" + ESC + "y");
  sendTextFile(n);
  EXPECT_EQ(link.sent, "one\r");
  EXPECT_EQ(con.readKey(), "y");
  EXPECT_TRUE(onScreen(" Chiudo il File TEXT.TXT"));
}

// A key typed while the last line goes out is taken by the send too: Esc
// closes the file once, and a letter never starts a typed line.
TEST_F(SendMenu, AKeyTypedDuringTheLastLineIsTaken) {
  writeFile("PARA1", "MYCALL N0CALL\r\nMAXFRAME 4\r\n");
  for (const std::string& key : {ESC, std::string("a")}) {
    link.sent.clear();
    bool typed = false;
    link.onWrite = [&](const std::string&) {
      // The record ends in CR and M just when the first letter of MAXFRAME has gone out, so the
      // key lands inside the last line. The flag keeps it to one key, and the check on it below
      // catches a hook that never fired.
      if (!typed && link.sent.ends_with("\rM")) {
        con.type(key);
        typed = true;
      }
    };
    con.clear();
    // The run before ended by setting this to false, and the clock is not reset between passes, so
    // the limit is counted from clock.t.
    n.running = true;
    con.press(ALT3);
    runUntil(clock.t + 1);
    EXPECT_TRUE(typed);
    EXPECT_EQ(link.sent, "MYCALL N0CALL\rMAXFRAME 4\r") << key;
    EXPECT_FALSE(con.keysLeft()) << key;
    const std::string shown = screen();
    size_t closings = 0;
    for (size_t at = shown.find(" Chiudo"); at != std::string::npos; at = shown.find(" Chiudo", at + 1))
      ++closings;
    EXPECT_EQ(closings, 1u) << key;
  }
}

TEST_F(SendMenu, YappChoiceOpensTheFileForByteAccess) {
  writeFile("DATA.BIN", "12345");
  // After the choice y, the typed line goes to the station with a CR; the second name is the local
  // file to open.
  con.type("y\rYD DATA.BIN\rDATA.BIN\r");
  sendMenu(n);
  EXPECT_EQ(st.transferMode, 1);
  EXPECT_EQ(st.fileLength, 5);
  EXPECT_EQ(n.transferFile.mode(), DosFile::Mode::byteAccess);
  EXPECT_EQ(st.openFileName, "DATA.BIN");
  EXPECT_EQ(link.sent, "YD DATA.BIN\r");
  EXPECT_TRUE(onScreen("  Esc = Chiude il file ed esce"));
}

TEST_F(SendMenu, MissingEmptyOrNoFileEndsTheMenu) {
  writeFile("EMPTY.TXT", "");
  // No name, a name that does not exist and a file of zero bytes must all leave the same state: no
  // transfer, no name and no open file.
  for (const char* name : {"", "NONE.TXT", "EMPTY.TXT"}) {
    con.type(std::string("y\r\r") + name + "\r");
    sendMenu(n);
    EXPECT_EQ(st.transferMode, 0) << name;
    EXPECT_EQ(st.fileName, "") << name;
    EXPECT_FALSE(n.transferFile.isOpen()) << name;
  }
  EXPECT_TRUE(onScreen("  File Inesistente !!!"));
  EXPECT_EQ(link.sent, "");
}

TEST_F(SendMenu, BbsDownloadAsksNothing) {
  writeFile("DATA.BIN", "12345");
  st.bbsMode = 1;
  // In BBS mode the name is set beforehand, and the menu goes straight to a YAPP transfer without
  // reading a key.
  st.fileName = "DATA.BIN";
  sendMenu(n);
  EXPECT_FALSE(onScreen("Invio - Ret=Ascii"));
  EXPECT_EQ(st.transferMode, 1);
  EXPECT_EQ(n.transferFile.mode(), DosFile::Mode::byteAccess);
}

TEST_F(SendMenu, AltThreeSendsParaOneWithoutCarrier) {
  writeFile("PARA1", "MYCALL N0CALL\r\nMAXFRAME 4\r\n");
  // The parameters are still sent with the carrier off, unlike the keys in the hex analyser.
  link.dcdOn = false;
  con.press(ALT3);
  runUntil(1);
  EXPECT_EQ(link.sent, "MYCALL N0CALL\rMAXFRAME 4\r");
  EXPECT_TRUE(onScreen(" Chiudo il File PARA1"));
}

TEST_F(SendMenu, AltThreeWithoutParaOne) {
  con.press(ALT3);
  runUntil(1);
  EXPECT_TRUE(onScreen("  File Inesistente !!!"));
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(st.transferMode, 0);
}

}  // namespace
}  // namespace nodus::test
