// The closing routine's outcome table, the watchdog, and the byte wait's
// handling of keys, carrier and an ended transfer.
#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"
#include "fixture.h"
#include "yapp/yapp.h"

namespace nodus::test {
namespace {

// Both are std::string, so the table below can join them with +. Where a row expects both, BREAK
// goes out before the abort text.
const std::string ABORT_TEXT = "\r *** Abort !!!\r", BREAK = "\x03\x18";

using Supervision = NodusTest;

// One row: the transfer state set before endTransfer runs, then the verdict shown, the exact bytes
// sent and the file length left behind. carrier comes last with a default, so only rows with the
// carrier gone name it.
struct Outcome {
  const char* what;
  int32_t mode, failed, position, length, bbsMode;
  bool ok, notOk;
  std::string sent;
  int32_t lengthAfter;
  bool carrier = true;
};

TEST_F(Supervision, EndTransferOutcomes) {
  // The rows differ in few fields so that each rule shows. BREAK is sent only in BBS mode with
  // bytes missing and the carrier up. A set failure mark leaves the length at -1, while a short
  // transfer without it keeps 500. With the carrier gone nothing is sent, but the verdict still
  // shows.
  const Outcome cases[] = {
      {"complete", 1, 0, 500, 500, 1, true, false, "", 500},
      {"failed with bytes missing, station connected", 1, 1, 200, 500, 1, false, true, BREAK + ABORT_TEXT,
       -1},
      {"failed after the last byte", 1, 1, 500, 500, 1, false, true, ABORT_TEXT, -1},
      {"short, terminal mode", 1, 0, 200, 500, 0, false, true, ABORT_TEXT, 500},
      {"nothing moved", 1, 0, 0, 0, 0, false, false, "", 0},
      {"capture, station connected", 2, 0, 0, 500, 1, false, false, BREAK, 500},
      {"short, carrier gone", 1, 1, 200, 500, 0, false, true, "", -1, false},
      {"failed, BBS, carrier gone", 1, 1, 200, 500, 1, false, true, "", -1, false},
  };
  for (const auto& c : cases) {
    // All rows share one fixture: without this, text or bytes left by an earlier row could satisfy
    // or spoil the checks of the next.
    con.clear();
    link.takeSent();
    link.dcdOn = c.carrier;
    st.transferMode = c.mode;
    st.transferFailed = c.failed;
    st.bytePosition = c.position;
    st.fileLength = c.length;
    st.bbsMode = c.bbsMode;
    endTransfer(n);
    EXPECT_EQ(onScreen(" Trasferimento YAPP OK !!"), c.ok) << c.what;
    EXPECT_EQ(onScreen(" Errore !! Trasferimento NON OK !!"), c.notOk) << c.what;
    EXPECT_EQ(link.sent, c.sent) << c.what;
    EXPECT_EQ(st.fileLength, c.lengthAfter) << c.what;
  }
}

TEST_F(Supervision, EndTransferResetsTheTransfer) {
  st.fileName = "RX.BIN";
  // A file is really opened here, so that the isOpen check after the call proves that it was
  // closed.
  openTransferFile(n);
  st.transferMode = 1;
  st.bytePosition = st.fileLength = 3;
  st.bodyToFile = st.autoYappActive = st.resumeRequested = 1;
  st.resumeOffset = 2;
  st.panelDrawn = 1;
  st.remoteCommand = "YD X";
  st.bbsPartialLine = "YD";
  st.bbsChar = "D";
  st.listAfterTransfer = 1;
  n.watchdogDeadline = 10;
  con.showCursor(false);
  endTransfer(n);
  EXPECT_FALSE(n.transferFile.isOpen());
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_EQ(st.bytePosition, 0);
  EXPECT_EQ(st.bodyToFile + st.autoYappActive + st.resumeRequested + st.resumeOffset + st.listAfterTransfer,
            0);
  EXPECT_EQ(st.panelDrawn, 0);
  // The joined text is empty only if all four strings are.
  EXPECT_EQ(st.remoteCommand + st.fileName + st.bbsPartialLine + st.bbsChar, "");
  EXPECT_LT(n.watchdogDeadline, 0);
  EXPECT_TRUE(con.cursorVisible());
  EXPECT_TRUE(onScreen(" Chiudo il File RX.BIN"));
  ASSERT_EQ(shell.commands.size(), 1u);
  EXPECT_EQ(upperAscii(shell.commands[0]), "DIR RX.BIN");
}

// The file is closed before the first byte goes to the station: a link that
// stalls or fails then cannot keep received bytes from the disk.
TEST_F(Supervision, EndTransferClosesTheFileBeforeTellingTheStation) {
  // Failed, in BBS mode and 2 bytes of 5: the state in which the closing sends both the break and
  // the abort text, so there are writes to observe.
  st.fileName = "RX.BIN";
  openTransferFile(n);
  st.transferMode = 1;
  st.transferFailed = 1;
  st.bytePosition = 2;
  st.fileLength = 5;
  st.bbsMode = 1;
  std::vector<bool> openAtWrite;
  link.onWrite = [&](const std::string&) { openAtWrite.push_back(n.transferFile.isOpen()); };
  endTransfer(n);
  // Without a single write the loop below would pass having checked nothing.
  ASSERT_FALSE(openAtWrite.empty());
  for (bool open : openAtWrite) EXPECT_FALSE(open);
}

TEST_F(Supervision, EndTransferWithNothingRunning) {
  endTransfer(n);
  // rfind from position 0 asks whether the screen starts with this text.
  EXPECT_EQ(screen().rfind("\n Chiudo !\n\n", 0), 0u);
  EXPECT_EQ(link.sent, "");
  EXPECT_TRUE(shell.commands.empty());
}

TEST_F(Supervision, WatchdogOnlyInBbsMode) {
  clock.t = 10;
  armWatchdog(n);
  // A negative deadline means that the watchdog is off.
  EXPECT_LT(n.watchdogDeadline, 0);
  st.bbsMode = 1;
  armWatchdog(n);
  // Armed at 10 s, it is due 240 s later. Reaching the deadline already counts: 249.9 is still in
  // time, 250 is not.
  EXPECT_DOUBLE_EQ(n.watchdogDeadline, 250);
  st.transferMode = 1;
  clock.t = 249.9;
  EXPECT_FALSE(checkWatchdog(n));
  EXPECT_EQ(st.transferMode, 1);
  clock.t = 250;
  EXPECT_TRUE(checkWatchdog(n));
  EXPECT_TRUE(onScreen(" ****  Timeout !!"));
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_LT(n.watchdogDeadline, 0);
}

TEST_F(Supervision, ReadLinkByteTakesAWaitingByte) {
  st.transferMode = 1;
  // As a signed char this byte is -1, so a reader that confuses it with "nothing there" fails
  // here.
  link.feed("\xff");
  readLinkByte(n);
  EXPECT_EQ(st.rxChar, "\xff");
}

TEST_F(Supervision, ReadLinkByteAbandonsAnEndedTransfer) {
  link.feed("x");
  EXPECT_THROW(readLinkByte(n), TransferAbandoned);
  // The byte stays in the link for whoever reads next.
  EXPECT_EQ(link.bytesWaiting(), 1);
}

TEST_F(Supervision, EscAfterTheFirstByteOnlyMarksWhileBytesWait) {
  st.transferMode = 1;
  st.bytePosition = 10;
  st.fileLength = 20;
  link.feed("x");
  con.press("\x1b");
  // With a byte waiting, Esc neither throws nor ends the transfer: the byte is delivered and the
  // failure mark is left for later.
  readLinkByte(n);
  EXPECT_EQ(st.rxChar, "x");
  EXPECT_EQ(st.transferFailed, 1);
  EXPECT_TRUE(onScreen(" *** Abort !!!"));
  EXPECT_EQ(st.transferMode, 1);
}

TEST_F(Supervision, AbortByUser) {
  st.transferMode = 1;
  st.transferFailed = 1;
  EXPECT_THROW(abortByUser(n), TransferAbandoned);
  // The comparison is exact, so it also fixes the order: the abort text first, then the two
  // closing bytes.
  EXPECT_EQ(link.sent, ABORT_TEXT + "\x06\x03");
  EXPECT_EQ(st.transferMode, 0);
}

TEST_F(Supervision, Notices) {
  showAbort(n);
  showKeyboardDisabled(n);
  EXPECT_EQ(
      screen().rfind("\n *** Abort !!!\n\n\n Tastiera Disabilitata ! Premi Esc per chiudere Yapp !!\n\n", 0),
      0u);
}

}  // namespace
}  // namespace nodus::test
