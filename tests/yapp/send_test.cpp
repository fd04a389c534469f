// Sends to a scripted receiver: whole exchanges with their block plan, resume,
// the SI invitations, and every way a send fails or is cut short.
#include <filesystem>

#include "base/failure.h"
#include "core/core.h"
#include "fixture.h"
#include "yapp/yapp.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

const std::string SI = "\x05\x01", EF = "\x03\x01", ET = "\x04\x01";
const std::string CN = std::string("\x18") + '\0', ABORT_TEXT = "\r *** Abort !!!\r", ESC = "\x1b";

class SendTest : public NodusTest {
 protected:
  // Answers from the link's onWrite hook, so a test that sets its own hook must keep the previous
  // one and call it, or the exchange stops.
  YappReceiver peer{link};
  std::string content;
  // F4, YAPP, no command for the BBS, the file FILE.BIN of `size` bytes.
  void prepare(size_t size) {
    // Kept as the reference for what the receiver collects.
    content = sampleBytes(size);
    writeFile("FILE.BIN", content);
    con.type("y\r\rFILE.BIN\r");
  }
  // The bytes of the data packets as the plan has them.
  std::string packets(size_t from = 0) {
    // Starts at `from` and steps by 256; substr shortens the last piece, so a size that is a
    // multiple of 256 gives no empty packet.
    std::string out;
    for (size_t p = from; p < content.size(); p += 256) out += dataPacket(content.substr(p, 256));
    return out;
  }
};

class FullSend : public SendTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(FullSend, FileGoesOutInFullBlocksAndOneShortOne) {
  size_t size = GetParam();
  prepare(size);
  yappSend(n);
  // A full block has length byte 0, so 300 bytes expect 0 and 44, and 512 expect two zeros with
  // nothing after them.
  std::vector<int> lengths(size / 256, 0);
  if (size % 256) lengths.push_back(int(size % 256));
  EXPECT_EQ(peer.lengthBytes, lengths);
  EXPECT_EQ(peer.data, content);
  EXPECT_EQ(peer.heard, SI + headerPacket(paddedHeader("FILE.BIN", long(size))) + packets() + EF + ET);
  EXPECT_TRUE(peer.end);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
  EXPECT_TRUE(onScreen(" Chiudo il File FILE.BIN"));
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_EQ(st.transferLabel, "Invio:");
  // Unlike a reception, a send runs no directory listing.
  EXPECT_TRUE(shell.commands.empty());
}

INSTANTIATE_TEST_SUITE_P(Sizes, FullSend, ::testing::Values(1, 100, 255, 256, 257, 300, 512, 5000));

// One row holds the block size, the file size and the length bytes expected on the link, which
// also fix the split of the content.
struct SmallerBlock {
  int32_t block;
  size_t size;
  int resumeFrom;  // -1: no resume
  std::vector<int> lengthBytes;
};

void PrintTo(const SmallerBlock& b, std::ostream* os) {
  *os << b.size << " bytes in blocks of " << b.block;
  if (b.resumeFrom >= 0) *os << ", resumed at " << b.resumeFrom;
}

class SmallerBlocks : public SendTest, public ::testing::WithParamInterface<SmallerBlock> {};

// For receivers that read a length byte 0 as no data: every block, full or
// not, carries its own length, and a resume plans with the same block.
TEST_P(SmallerBlocks, GoOutWithTheirOwnLengthByte) {
  const SmallerBlock& b = GetParam();
  n.sendBlock = b.block;
  prepare(b.size);
  // Asking for a resume replaces the receiver's ordinary answer to the header.
  if (b.resumeFrom >= 0) peer.headerReply = buildResumePacket(b.resumeFrom);
  yappSend(n);
  const size_t from = b.resumeFrom < 0 ? 0 : size_t(b.resumeFrom);
  std::string expected;
  size_t at = from;
  for (int length : b.lengthBytes) {
    expected += std::string("\x02") + char(length) + content.substr(at, size_t(length));
    at += size_t(length);
  }
  // Checks the table row itself: its lengths must add up to the file size, or the comparison below
  // would be against a wrong plan.
  EXPECT_EQ(at, b.size);
  EXPECT_EQ(peer.lengthBytes, b.lengthBytes);
  EXPECT_EQ(peer.heard, SI + headerPacket(paddedHeader("FILE.BIN", long(b.size))) + expected + EF + ET);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
}

// 600 in blocks of 255 leaves 90. Resumed at 700 of 1000, the 300 bytes left go as 128, 128 and
// 44, the same as a 300-byte file from its start.
INSTANTIATE_TEST_SUITE_P(
    Plans, SmallerBlocks,
    ::testing::Values(SmallerBlock{255, 600, -1, {255, 255, 90}}, SmallerBlock{255, 510, -1, {255, 255}},
                      SmallerBlock{128, 300, -1, {128, 128, 44}}, SmallerBlock{128, 128, -1, {128}},
                      SmallerBlock{128, 1000, 700, {128, 128, 44}}, SmallerBlock{1, 3, -1, {1, 1, 1}}));

TEST_F(SendTest, TerminalModeOnlyShowsTheAnnouncement) {
  prepare(10);
  bool shown = false;
  auto peerWrite = link.onWrite;
  // The screen is checked at each write, while the announcement can still be there, and then the
  // receiver gets the bytes. The link must start with the invitation, without the announcement.
  link.onWrite = [&, peerWrite](const std::string& b) {
    shown = shown || onScreen(" OK Invio con protocollo YAPP  ....");
    peerWrite(b);
  };
  yappSend(n);
  EXPECT_TRUE(shown);
  EXPECT_EQ(peer.heard.substr(0, 2), SI);
  EXPECT_TRUE(peer.end);
}

// No keys are queued, since a menu would wait for them. The announcement goes over the link here:
// 36 characters with its return, then the two-byte invitation, hence 38.
TEST_F(SendTest, BbsDownloadAsksNothingAndAnnouncesWithoutThePath) {
  std::filesystem::create_directory(dir / "DIR");
  content = sampleBytes(300);
  writeFile("DIR/FILE.BIN", content);
  st.bbsMode = 1;
  st.fileName = "C:\\DIR\\FILE.BIN";
  yappSend(n);
  EXPECT_FALSE(onScreen("Invio - Ret=Ascii"));
  EXPECT_EQ(peer.heard.substr(0, 38), " OK Invio con protocollo YAPP  ....\r" + SI);
  EXPECT_EQ(peer.headerData, paddedHeader("FILE.BIN", 300));
  EXPECT_EQ(peer.data, content);
}

// The label counts from one, so offset 1024 reads 1025. The 3976 bytes left make 15 full blocks
// and one of 136.
TEST_F(SendTest, ResumeSendsTheRestFromTheNextByte) {
  prepare(5000);
  peer.headerReply = std::string("\x15\x08R\0 1024\0", 10);
  yappSend(n);
  EXPECT_EQ(st.transferLabel, "Resume da 1025");
  std::vector<int> lengths(15, 0);
  lengths.push_back(136);
  EXPECT_EQ(peer.lengthBytes, lengths);
  EXPECT_EQ(peer.data, content.substr(1024));
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
}

// x is no number, so the offset is taken as 0 and the label shows byte 1.
TEST_F(SendTest, ResumeWithoutANumberSendsTheWholeFile) {
  prepare(700);
  peer.headerReply = std::string("\x15\x03R\0x", 5);
  yappSend(n);
  EXPECT_EQ(st.transferLabel, "Resume da 1");
  EXPECT_EQ(peer.data, content);
}

// Offset equal to size is allowed: no data packet goes out and the ending follows at once.
TEST_F(SendTest, ResumeOfTheWholeFileGoesStraightToTheEnd) {
  prepare(700);
  peer.headerReply = std::string("\x15\x07R\0 700\0", 9);
  yappSend(n);
  EXPECT_TRUE(peer.lengthBytes.empty());
  EXPECT_TRUE(peer.end);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
}

// 9000 is past the 700 bytes of the file. The receiver is told in text first, then gets the cancel
// packet and the abort text, and yappSend leaves by exception.
TEST_F(SendTest, ResumeBeyondTheSizeIsRefused) {
  prepare(700);
  peer.headerReply = std::string("\x15\x08R\0 9000\0", 10);
  EXPECT_THROW(yappSend(n), TransferAbandoned);
  EXPECT_TRUE(onScreen(" Resume errato !!"));
  std::string hd = headerPacket(paddedHeader("FILE.BIN", 700));
  EXPECT_EQ(peer.heard, SI + hd + " Resume errato !!\r" + CN + ABORT_TEXT);
  EXPECT_EQ(st.transferMode, 0);
}

// Each invitation waits 18 s, so six of them take 108 s before the send gives up. That end returns
// normally and does not throw.
TEST_F(SendTest, SixUnansweredInvitations) {
  prepare(10);
  peer.answerSi = 0;
  yappSend(n);
  EXPECT_EQ(peer.heard, SI + SI + SI + SI + SI + SI + ABORT_TEXT);
  EXPECT_NEAR(clock.t, 6 * 18, 0.1);
  EXPECT_TRUE(onScreen(" flag n. 6"));
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
}

// Two unanswered waits of 18 s come before the third invitation, after which the send runs as
// usual.
TEST_F(SendTest, ALaterInvitationIsAnswered) {
  prepare(10);
  peer.answerSi = 3;
  yappSend(n);
  EXPECT_EQ(peer.siCount, 3);
  EXPECT_NEAR(clock.t, 2 * 18, 0.1);
  EXPECT_TRUE(peer.end);
}

// At 5 s the first 18 s wait is still running, so a second invitation must not go out.
TEST_F(SendTest, EscDuringTheInvitationEndsTheSend) {
  prepare(10);
  peer.answerSi = 0;
  con.pressAt(5, ESC);
  yappSend(n);
  EXPECT_EQ(peer.heard, SI + ABORT_TEXT);
  EXPECT_LT(clock.t, 6);
  EXPECT_EQ(st.transferMode, 0);
}

// Half an answer has arrived, so the send is inside a two-byte read. A key there leaves by
// exception, whereas during the invitation yappSend returns.
TEST_F(SendTest, EscBeforeTheFirstDataByteAbortsAtOnce) {
  prepare(10);
  peer.readyReply = "\x06";  // SOH never follows
  con.pressAt(5, ESC);
  EXPECT_THROW(yappSend(n), TransferAbandoned);
  EXPECT_TRUE(onScreen(" *** Abort !!!"));
  EXPECT_EQ(peer.heard, SI + ABORT_TEXT + "\x06\x03");
}

struct WrongAnswer {
  const char* what;
  std::string ready, header, endOfFile, end;
  // True when the wrong answer comes only after the data, so the receiver must already hold some.
  bool dataSent;
};

void PrintTo(const WrongAnswer& w, std::ostream* os) { *os << w.what; }

class WrongAnswers : public SendTest, public ::testing::WithParamInterface<WrongAnswer> {};

// Each row gives right answers up to the wait it names and a wrong one there. All of them end with
// the abort text as the last thing sent, and with fileLength reset to -1.
TEST_P(WrongAnswers, EndTheSendAsFailed) {
  prepare(300);
  peer.readyReply = GetParam().ready;
  peer.headerReply = GetParam().header;
  peer.endOfFileReply = GetParam().endOfFile;
  peer.endReply = GetParam().end;
  yappSend(n);
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_EQ(peer.heard.substr(peer.heard.size() - ABORT_TEXT.size()), ABORT_TEXT);
  EXPECT_EQ(peer.data.empty(), !GetParam().dataSent);
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_EQ(st.fileLength, -1);
}

INSTANTIATE_TEST_SUITE_P(
    Waits, WrongAnswers,
    ::testing::Values(WrongAnswer{"text", "hi", "\x06\x02", "\x06\x03", "\x06\x04", false},
                      WrongAnswer{"RR", "\x06\x02", "\x06\x02", "\x06\x03", "\x06\x04", false},
                      WrongAnswer{"RF", "\x06\x01", "\x06\x01", "\x06\x03", "\x06\x04", false},
                      WrongAnswer{"AF", "\x06\x01", "\x06\x02", "\x06\x04", "\x06\x04", true},
                      WrongAnswer{"AT", "\x06\x01", "\x06\x02", "\x06\x03", "\x06\x03", true}));

// The cancel is queued directly behind the good header answer, so it is waiting while the first
// packet goes out and is seen before the second. Only its type byte is taken, leaving the length
// byte and six letters.
TEST_F(SendTest, ReceiversCancelStopsAfterTheCurrentPacket) {
  prepare(5000);
  peer.headerReply =
      "\x06\x02\x18\x06"
      "cancel";  // a cancel with its reason text
  EXPECT_THROW(yappSend(n), TransferAbandoned);
  EXPECT_EQ(peer.lengthBytes.size(), 1u);
  EXPECT_EQ(link.bytesWaiting(), 7);  // the reason is left for the terminal to show
  EXPECT_TRUE(onScreen(" *** Abort !!!"));
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_EQ(peer.heard.substr(peer.heard.size() - ABORT_TEXT.size() - 2), ABORT_TEXT + "\x06\x03");
}

class KeyDuringData : public SendTest {
 protected:
  // Presses `key` once the first data packet has gone out.
  void pressAfterFirstPacket(const std::string& key) {
    auto peerWrite = link.onWrite;
    link.onWrite = [this, peerWrite, key](const std::string& b) {
      // The receiver gets the bytes first, so that its packet count is up to date for the test
      // below.
      peerWrite(b);
      // The count can still be 1 at later writes, so pressed_ keeps the key to a single press.
      if (peer.lengthBytes.size() == 1 && !pressed_) {
        con.press(key);
        pressed_ = true;
      }
    };
  }
  bool pressed_ = false;
};

// 5000 bytes would be 20 packets; exactly one may have gone out when the key takes effect.
TEST_F(KeyDuringData, EscStopsAfterTheCurrentPacket) {
  prepare(5000);
  pressAfterFirstPacket(ESC);
  EXPECT_THROW(yappSend(n), TransferAbandoned);
  EXPECT_EQ(peer.lengthBytes.size(), 1u);
  EXPECT_EQ(peer.heard.substr(peer.heard.size() - 2), "\x06\x03");
}

TEST_F(KeyDuringData, OtherKeysOnlyShowTheNotice) {
  prepare(5000);
  pressAfterFirstPacket("a");
  bool noticed = false;
  // Wraps the hook that presses the key, so writing, pressing and looking for the notice all
  // happen on one write.
  auto write = link.onWrite;
  link.onWrite = [&, write](const std::string& b) {
    write(b);
    noticed = noticed || onScreen(" Tastiera Disabilitata ! Premi Esc per chiudere Yapp !!");
  };
  yappSend(n);
  EXPECT_TRUE(noticed);
  EXPECT_EQ(peer.data, content);
}

TEST_F(SendTest, ClearToSendOffOnlyStallsTheSend) {
  prepare(2000);
  clock.onAdvance = [this] { link.ctsOn = clock.t > 7; };
  // The hook above runs only when the clock moves, so the line must be off before the first write.
  // It comes on after 7 s.
  link.ctsOn = false;
  yappSend(n);
  EXPECT_EQ(peer.data, content);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
  EXPECT_FALSE(onScreen("ERRORE"));
  EXPECT_GT(clock.t, 7);
}

TEST_F(SendTest, CarrierLostDuringTheDataEndsTheSend) {
  prepare(5000);
  auto peerWrite = link.onWrite;
  link.onWrite = [&, peerWrite](const std::string& b) {
    peerWrite(b);
    if (peer.lengthBytes.size() == 1) link.dcdOn = false;
  };
  // Lost carrier ends the send by a normal return with the failure message, not by an exception.
  yappSend(n);
  EXPECT_EQ(peer.lengthBytes.size(), 1u);
  EXPECT_TRUE(onScreen(" DISCONNESSO !!!!"));
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_EQ(st.transferMode, 0);
}

// Carrier is checked before the menu is drawn, so the queued keys start nothing and the link stays
// silent.
TEST_F(SendTest, CarrierLostBeforeTheMenu) {
  link.dcdOn = false;
  prepare(10);
  yappSend(n);
  EXPECT_TRUE(onScreen(" *** Disconnesso !!!"));
  EXPECT_FALSE(onScreen("Invio - Ret=Ascii"));
  EXPECT_EQ(peer.heard, "");
}

TEST_F(SendTest, WatchdogEndsAStalledSendInBbsMode) {
  content = sampleBytes(600);
  writeFile("FILE.BIN", content);
  st.bbsMode = 1;
  st.fileName = "FILE.BIN";
  // All data and the end of file go out, then no answer comes. The send is left in a wait that
  // only the watchdog ends, at 240 s.
  peer.endOfFileReply = "";
  EXPECT_THROW(yappSend(n), TransferAbandoned);
  EXPECT_TRUE(onScreen(" ****  Timeout !!"));
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_NEAR(clock.t, 240, 0.1);
  EXPECT_EQ(st.transferMode, 0);
}

// The same stall in terminal mode has no time limit: at 500 s it is still waiting, and the key
// ends it with the abort text and a cancel packet.
TEST_F(SendTest, EscOnASilentLinkEndsAStalledSend) {
  prepare(600);
  peer.endOfFileReply = "";
  con.pressAt(500, ESC);
  EXPECT_THROW(yappSend(n), TransferAbandoned);
  EXPECT_FALSE(onScreen("Timeout"));
  EXPECT_GE(clock.t, 500);
  EXPECT_EQ(peer.heard.substr(peer.heard.size() - 2 - ABORT_TEXT.size()), ABORT_TEXT + CN);
}

TEST_F(SendTest, FilesTooLargeForTheHeaderAreRefused) {
  writeFile("BIG.BIN", "");
  // Sets the length without writing ten million bytes. It is one more than the seven digits of the
  // header's size field can hold.
  std::filesystem::resize_file(dir / "BIG.BIN", 10000000);
  con.type("y\r\rBIG.BIN\r");
  yappSend(n);
  EXPECT_TRUE(onScreen(" File troppo grande per Yapp (max 9999999 bytes) !!"));
  EXPECT_EQ(peer.heard, "");
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_FALSE(n.transferFile.isOpen());
}

}  // namespace
}  // namespace nodus::test
