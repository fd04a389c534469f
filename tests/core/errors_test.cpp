// Carrier supervision and the error handler: the carrier snapshot, the
// disconnect test, the messages and where the program goes on.
#include <gtest/gtest.h>

#include "app/app.h"
#include "base/failure.h"
#include "base/version.h"
#include "core/core.h"
#include "fixture.h"

namespace nodus::test {
namespace {

using Errors = NodusTest;

// noCarrier follows DCD alone, 128 when it is off. A station counts as connected only with DCD on
// and BBS mode set.
TEST_F(Errors, CheckCarrierTakesASnapshot) {
  struct Case {
    bool dcd;
    int32_t bbsMode, noCarrier, remoteConnected;
  };
  for (const Case& c :
       {Case{true, 0, 0, 0}, Case{true, 1, 0, 1}, Case{false, 1, 128, 0}, Case{false, 0, 128, 0}}) {
    link.dcdOn = c.dcd;
    st.bbsMode = c.bbsMode;
    // Set before each case, so that the three expected zeros show that the call clears it.
    st.remoteConnected = 1;
    checkCarrier(n);
    EXPECT_EQ(st.noCarrier, c.noCarrier);
    EXPECT_EQ(st.remoteConnected, c.remoteConnected);
  }
}

// linkLost starts at 1 with the carrier present, so the first call has to clear it and not merely
// leave it alone. An empty screen reads as 24 line feeds.
TEST_F(Errors, DisconnectTestReportsOnlyALostCarrier) {
  link.dcdOn = true;
  st.linkLost = 1;
  testDisconnect(n);
  EXPECT_EQ(st.linkLost, 0);
  EXPECT_EQ(screen(), std::string(24, '\n'));
  link.dcdOn = false;
  testDisconnect(n);
  EXPECT_EQ(st.linkLost, 1);
  EXPECT_EQ(screen().substr(0, 23), "\n *** Disconnesso !!!\n\n");
}

// The screen gets the message in all three cases. The station gets it, and the handler returns
// true to go on at its prompt, only when BBS mode and DCD are both on.
TEST_F(Errors, NumberedErrorGoesToTheStationOnlyWhenOneIsConnected) {
  struct Case {
    int32_t bbsMode;
    bool dcd;
    std::string sent;
    bool atPrompt;
  };
  for (const Case& c :
       {Case{0, true, "", false}, Case{1, false, "", false}, Case{1, true, " ERRORE  53  !!!!!\r\r", true}}) {
    link.takeSent();
    con.clear();
    st.bbsMode = c.bbsMode;
    link.dcdOn = c.dcd;
    EXPECT_EQ(onError(n, err::fileNotFound), c.atPrompt);
    EXPECT_EQ(link.sent, c.sent);
    EXPECT_TRUE(onScreen("\n\n ERRORE  53  !!!!!\n\n"));
  }
}

TEST_F(Errors, PathNotFoundNamesTheFileItWasAbout) {
  st.fileName = "C:\\NODIR\\CAT0";
  link.dcdOn = false;
  int code = 0;
  try {
    // The failure is produced for real, so the test also pins the code that opening in a missing
    // folder gives. If nothing is thrown, code stays 0 and the ASSERT stops the test.
    n.transferFile.openWriteText(n.files.resolve(st.fileName));
  } catch (const Failure& f) {
    code = f.code;
  }
  ASSERT_EQ(code, err::pathNotFound);
  EXPECT_FALSE(onError(n, code));
  EXPECT_TRUE(onScreen("\n\n C:\\NODIR\\CAT0 ??  File o dir Inesistente !!!\n"));
  // The text prepared for the link has CR where the screen has line feeds.
  EXPECT_EQ(st.outText, "\r C:\\NODIR\\CAT0 ??  File o dir Inesistente !!!\r");
}

// Sending the message fails in its turn. That second failure must not leave the handler: the error
// stays on the screen and the result is false.
TEST_F(Errors, AFailureWhileTellingTheStationStaysOnTheScreen) {
  st.bbsMode = 1;
  link.dcdOn = true;
  link.opened = false;  // the station cannot be reached
  EXPECT_FALSE(onError(n, err::diskFull));
  EXPECT_EQ(link.sent, "");
  EXPECT_TRUE(onScreen("\n\n ERRORE  61  !!!!!\n"));
}

TEST_F(Errors, AFailureWhileTheTransferIsClosedEndsItAndStaysOnTheScreen) {
  ASSERT_TRUE(fs::exists("/dev/full"));
  // On Linux, /dev/full opens normally and refuses the data with "no space left". The short text
  // is still buffered, so the error arises only when the handler closes the file.
  n.transferFile.openWriteText("/dev/full");  // its last bytes cannot be written
  n.transferFile.write("captured text");
  st.transferMode = 2;
  st.bbsMode = 1;
  link.dcdOn = true;
  EXPECT_FALSE(onError(n, err::diskFull));
  // A close that fails must still leave the file closed and the mode at 0, or the next transfer
  // would meet a half-open one.
  EXPECT_FALSE(n.transferFile.isOpen());
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(screen().substr(0, 20), "\n ERRORE  61  !!!!!\n");
}

TEST_F(Errors, AFailureReportedToTheStationContinuesAtItsPrompt) {
  st.bbsMode = 1;
  link.dcdOn = true;
  // A folder that bears the file's name makes opening it for writing fail, which gives error 75.
  fs::create_directory(dir / "0.buf");  // the save of Alt-6 cannot write it
  // Alt-6 pressed during the dialogue ends its pass and is dispatched.
  con.pressAt(0.5, extendedKey(scan::alt1 + 5));
  con.pressAt(0.5, "S");
  con.pressAt(0.5, "\r");
  // Alt-0 with its answer ends the program. Without these keys mainLoop would not return.
  con.pressAt(1, extendedKey(scan::alt0));
  con.pressAt(1, "s");
  con.pressAt(1, "\r");
  mainLoop(n);
  const std::string prompt = "\r [NODUS v." NODUS_VERSION NODUS_VERSION_LETTER
                             "] Yapp Rx/Tx, Lharc e Dos Automatici ! (B,H,LH,YH,YD,YU,YW) ? >\r";
  const std::string error = " ERRORE  75  !!!!!\r\r";
  // Prompt, error, prompt, with nothing between them: after the failure the dialogue starts again
  // at its prompt.
  EXPECT_EQ(link.sent.substr(0, prompt.size() + error.size() + prompt.size()), prompt + error + prompt);
  EXPECT_FALSE(n.running);
}

}  // namespace
}  // namespace nodus::test
