// Receptions from a scripted sender: whole exchanges, header forms, resume,
// AutoYapp, and every way a reception fails or is cut short.
#include "app/app.h"
#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"
#include "dos/dos_shell.h"
#include "fixture.h"
#include "tools/tools.h"
#include "yapp/yapp.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

// Replies as the sender hears them; tests join them in order and compare the whole conversation,
// so an extra or missing reply fails.
const std::string RR = "\x06\x01", RF = "\x06\x02", AF = "\x06\x03", AT = "\x06\x04";
// The NUL is added as a char because a literal passed as a C string would end before it.
const std::string CN = std::string("\x18") + '\0', FAILED = "\x06\x18", ABORT_TEXT = "\r *** Abort !!!\r";
const std::string ESC = "\x1b";

class ReceiveTest : public NodusTest {
 protected:
  // Its name for the file is separate from the local name in receive(), so a test can tell which
  // of the two was used.
  YappSender peer{link, clock};
  // A reception prepared as the capture menu leaves it, run to its end.
  void receive(const std::string& localName = "RX.BIN") {
    st.transferMode = 1;
    st.fileName = localName;
    // The sender has to be started first, since the loop below returns only when the reception is
    // over.
    peer.start();
    yappReceiveLoop(n);
  }
};

struct Exchange {
  size_t size;
  size_t blockSize;
};

// GoogleTest finds this by argument type and prints the parameter in words instead of as raw
// bytes.
void PrintTo(const Exchange& e, std::ostream* os) { *os << e.size << " bytes in blocks of " << e.blockSize; }

class FullReceive : public ReceiveTest, public ::testing::WithParamInterface<Exchange> {};

// Checks the four replies in order and the state left behind: transfer mode off, the file closed,
// and its name still held in openFileName.
TEST_P(FullReceive, FileArrivesByteForByte) {
  peer.content = sampleBytes(GetParam().size);
  peer.blockSize = GetParam().blockSize;
  receive();
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
  EXPECT_EQ(peer.heard, RR + RF + AF + AT);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
  EXPECT_TRUE(onScreen(" Chiudo il File RX.BIN"));
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_EQ(st.openFileName, "RX.BIN");
  EXPECT_FALSE(n.transferFile.isOpen());
}

// The sizes lie around a full block: 257 ends in a one-byte packet, 512 has no short packet at
// all. 5000 in blocks of 253 is 19 full ones and 193 bytes; in blocks of 1 every packet is as
// short as possible.
INSTANTIATE_TEST_SUITE_P(Sizes, FullReceive,
                         ::testing::Values(Exchange{1, 256}, Exchange{255, 256}, Exchange{256, 256},
                                           Exchange{257, 256}, Exchange{512, 256}, Exchange{5000, 256},
                                           Exchange{5000, 253}, Exchange{1000, 253}, Exchange{5000, 250},
                                           Exchange{5000, 126}, Exchange{5000, 1}));

struct HeaderForm {
  const char* what;
  // Sent as the header's data in place of the one the sender would build.
  std::string data;
  bool usable;
};

void PrintTo(const HeaderForm& h, std::ostream* os) { *os << h.what; }

class HeaderForms : public ReceiveTest, public ::testing::WithParamInterface<HeaderForm> {};

// An unusable header ends the reception after the first reply: no second reply, no file created
// and no result line, neither the good nor the bad one.
TEST_P(HeaderForms, UsableHeadersAreAnsweredAndOthersEndSilently) {
  peer.content = sampleBytes(300);
  peer.header = GetParam().data;
  receive();
  if (GetParam().usable) {
    EXPECT_EQ(peer.heard, RR + RF + AF + AT);
    EXPECT_EQ(readFile("RX.BIN"), peer.content);
    EXPECT_EQ(st.fileLength, 300);
  } else {
    EXPECT_EQ(peer.heard, RR);
    EXPECT_FALSE(hasFile("RX.BIN"));
    EXPECT_FALSE(onScreen("Trasferimento"));
  }
  EXPECT_EQ(st.transferMode, 0);
}

// The dated and plain literals are split after the NUL because \0 followed by 300 would be read as
// a longer octal escape. A size of 0 is well formed but counts as unusable here.
INSTANTIATE_TEST_SUITE_P(
    Forms, HeaderForms,
    ::testing::Values(HeaderForm{"padded", std::string("DATA.BIN\0     300\0", 18), true},
                      HeaderForm{"plain",
                                 std::string("DATA.BIN\0"
                                             "300\0",
                                             13),
                                 true},
                      HeaderForm{"dated",
                                 std::string("DATA.BIN\0"
                                             "300\0"
                                             "15A3\0",
                                             18),
                                 true},
                      HeaderForm{"blank before size", std::string("DATA.BIN 300\0", 13), true},
                      HeaderForm{"only a final NUL", std::string("DATA.BIN\0", 9), false},
                      HeaderForm{"no NUL", "DATA.BIN 300", false},
                      HeaderForm{"size 0", std::string("DATA.BIN\0       0\0", 18), false},
                      HeaderForm{"no number", std::string("DATA.BIN\0abc\0", 13), false}));

// The invitation arrives twice, yet the replies are those of an ordinary exchange: the repeat must
// not be taken for a header or answered again.
TEST_F(ReceiveTest, RepeatedSiIsShownAndSkipped) {
  peer.content = sampleBytes(700);
  peer.repeatedSi = 1;
  receive();
  EXPECT_EQ(peer.heard, RR + RF + AF + AT);
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
}

TEST_F(ReceiveTest, OtherBytesWhileWaitingForSiAreOnlyShown) {
  peer.content = sampleBytes(10);
  // The \x05 is followed by x and not by \x01, so it is no invitation. These bytes are queued
  // ahead of the sender's real one and must be gone from rxBuffer at the end.
  link.feed("hi\x05x");
  receive();
  EXPECT_EQ(peer.heard, RR + RF + AF + AT);
  EXPECT_TRUE(onScreen("hi"));
  EXPECT_EQ(st.rxBuffer, "");
}

// The held part is X bytes, unlike the sender's content, so the final comparison shows both that
// the first 1024 bytes were not rewritten and that the new data starts at exactly that offset.
TEST_F(ReceiveTest, ResumeContinuesAfterTheBytesHeld) {
  peer.content = sampleBytes(5000);
  writeFile("RX.BIN", std::string(1024, 'X'));
  // Flag, offset and prepared reply belong together: the reply tells the sender where to go on,
  // the offset says where the data is written.
  st.resumeRequested = 1;
  st.resumeOffset = 1024;
  st.resumeReply = buildResumePacket(1024);
  receive();
  EXPECT_EQ(peer.resumedFrom, 1024);
  // The resume packet takes the place of the second reply; the others are unchanged.
  EXPECT_EQ(peer.heard, RR + std::string("\x15\x08R\0 1024\0", 10) + AF + AT);
  EXPECT_EQ(readFile("RX.BIN"), std::string(1024, 'X') + peer.content.substr(1024));
  EXPECT_EQ(st.transferLabel, "Resume:");
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
}

// The local file is longer than the sender's 5000 bytes. Overwriting from 1024 alone would leave
// 1000 old bytes at the end, so the file must also be cut to the announced size.
TEST_F(ReceiveTest, ResumedFileEndsAtTheSendersSize) {
  peer.content = sampleBytes(5000);
  writeFile("RX.BIN", std::string(6000, 'X'));
  st.resumeRequested = 1;
  st.resumeOffset = 1024;
  st.resumeReply = buildResumePacket(1024);
  receive();
  EXPECT_EQ(readFile("RX.BIN"), std::string(1024, 'X') + peer.content.substr(1024));
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
}

// An offset of 6000 in a file of 5000 cannot be met. The check has to come before anything cuts or
// writes the local file, which must keep all its 6000 bytes.
TEST_F(ReceiveTest, ResumeBeyondTheSizeLeavesTheFileAlone) {
  peer.content = sampleBytes(5000);
  writeFile("RX.BIN", std::string(6000, 'X'));
  st.resumeRequested = 1;
  st.resumeOffset = 6000;
  st.resumeReply = buildResumePacket(6000);
  receive();
  EXPECT_TRUE(onScreen(" Resume Errato !!"));
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_EQ(readFile("RX.BIN"), std::string(6000, 'X'));
  EXPECT_EQ(st.transferMode, 0);
}

// Offset equal to size is the valid limit: no data packet follows, and the end of file is answered
// right after the resume packet.
TEST_F(ReceiveTest, ResumeOfAWholeFileGoesStraightToTheEnd) {
  peer.content = sampleBytes(5000);
  writeFile("RX.BIN", peer.content);
  st.resumeRequested = 1;
  st.resumeOffset = 5000;
  st.resumeReply = buildResumePacket(5000);
  receive();
  EXPECT_EQ(peer.heard, RR + std::string("\x15\x08R\0 5000\0", 10) + AF + AT);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
}

struct EndPhase {
  // The two ending packets as the sender sends them, and the replies expected between the second
  // reply and the failure.
  std::string endOfFile, endOfTransfer, replies;
};

// The values are control bytes, so they are printed as hex digit pairs.
void PrintTo(const EndPhase& e, std::ostream* os) {
  auto hex = [os](const std::string& bytes) {
    for (unsigned char b : bytes) *os << ' ' << "0123456789ABCDEF"[b >> 4] << "0123456789ABCDEF"[b & 15];
  };
  *os << "end of file";
  hex(e.endOfFile);
  *os << ", end";
  hex(e.endOfTransfer);
}

class WrongEndByte : public ReceiveTest, public ::testing::WithParamInterface<EndPhase> {};

// All 600 bytes have arrived before the wrong byte, so they stay in the file although the transfer
// counts as failed.
TEST_P(WrongEndByte, FailsWithTheFailureReplyAndKeepsTheData) {
  peer.content = sampleBytes(600);
  peer.endOfFile = GetParam().endOfFile;
  peer.endOfTransfer = GetParam().endOfTransfer;
  receive();
  EXPECT_EQ(peer.heard, RR + RF + GetParam().replies + FAILED + ABORT_TEXT);
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
  EXPECT_EQ(st.fileLength, -1);
}

// Each of the two waits is tried with a wrong first byte and with a wrong second byte. A fault in
// the second wait comes after the end of file was accepted, so that reply is heard first.
INSTANTIATE_TEST_SUITE_P(Waits, WrongEndByte,
                         ::testing::Values(EndPhase{"\x02\x01", "\x04\x01", ""},
                                           EndPhase{"\x03\x02", "\x04\x01", ""},
                                           EndPhase{"\x03\x01", "\x03\x01", AF},
                                           EndPhase{"\x03\x01", "\x04\x02", AF}));

struct BlockPlan {
  const char* name;
  size_t resumeOffset;
  size_t blockSize;
  std::vector<size_t> blocks;  // the first blocks, before blockSize takes over
  int32_t refused;             // the length refused, 0 when the file arrives
  size_t kept;                 // bytes in the file when refused
};

void PrintTo(const BlockPlan& p, std::ostream* os) { *os << p.name; }

class MiddleOfFile : public ReceiveTest, public ::testing::WithParamInterface<BlockPlan> {};

// A short block in the middle of a file is judged against the sender's own
// first block of the exchange: smaller blocks throughout are a sender's
// choice, one short block among full ones a stream out of step.
TEST_P(MiddleOfFile, IsJudgedAgainstTheSendersFirstBlock) {
  const BlockPlan& p = GetParam();
  peer.content = sampleBytes(10000);
  peer.blockSize = p.blockSize;
  peer.blocks = p.blocks;
  if (p.resumeOffset > 0) {
    // Holds the true beginning of the content, so the finished file can be compared with the whole
    // of it.
    writeFile("RX.BIN", peer.content.substr(0, p.resumeOffset));
    st.resumeRequested = 1;
    st.resumeOffset = int32_t(p.resumeOffset);
    st.resumeReply = buildResumePacket(int32_t(p.resumeOffset));
  }
  receive();
  const std::string reply = p.resumeOffset > 0 ? buildResumePacket(int32_t(p.resumeOffset)) : RF;
  if (p.refused == 0) {
    EXPECT_EQ(peer.heard, RR + reply + AF + AT);
    EXPECT_EQ(readFile("RX.BIN"), peer.content);
    EXPECT_FALSE(onScreen("Errore Yapp"));
  } else {
    // numberText supplies the blank before the number itself, so none is written after the
    // parenthesis.
    EXPECT_TRUE(onScreen(" *** Errore Yapp !!  Chr$(" + numberText(p.refused) + " )"));
    // The abort text goes out before the cancel packet, and no failure reply is sent on this path.
    EXPECT_EQ(peer.heard, RR + reply + ABORT_TEXT + CN);
    EXPECT_EQ(readFile("RX.BIN"), peer.content.substr(0, p.kept));
  }
  EXPECT_EQ(st.transferMode, 0);
}

// The kept bytes are the blocks before the refused one: 3 x 253 = 759, 2 x 256 = 512, 3 x 126 =
// 378, and 1024 + 2 x 256 = 1536 after a resume. A first block of 100 followed by blocks of 253
// passes, because only blocks shorter than the first are suspect.
INSTANTIATE_TEST_SUITE_P(
    Senders, MiddleOfFile,
    ::testing::Values(BlockPlan{"blocksOf250", 0, 250, {}, 0, 0}, BlockPlan{"blocksOf126", 0, 126, {}, 0, 0},
                      BlockPlan{"blocksOf200", 0, 200, {}, 0, 0},
                      BlockPlan{"blocksOf253With12Amid", 0, 253, {253, 253, 253, 12}, 12, 759},
                      BlockPlan{"blocksOf256With200Amid", 0, 256, {256, 256, 200}, 200, 512},
                      BlockPlan{"blocksOf126With12Amid", 0, 126, {126, 126, 126, 12}, 12, 378},
                      BlockPlan{"firstBlockShorterThanTheRest", 0, 253, {100}, 0, 0},
                      BlockPlan{"resumeWithBlocksOf200", 1024, 200, {}, 0, 0},
                      BlockPlan{"resumeWithBlocksOf256With12Amid", 1024, 256, {256, 256, 12}, 12, 1536}));

// The header promises 5000 bytes but the cancel comes after 1024, in the place of the end of file.
// Its type and length bytes are taken, and the 11 bytes of reason text remain unread.
TEST_F(ReceiveTest, SenderCancelEndsTheReceptionAndKeepsThePartialFile) {
  peer.content = sampleBytes(1024);
  peer.header = paddedHeader("DATA.BIN", 5000);
  peer.endOfFile =
      "\x18\x0b"
      "disk full!!";
  receive();
  EXPECT_EQ(peer.heard, RR + RF + FAILED + ABORT_TEXT);
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  // The reason text stays for the terminal to show.
  EXPECT_EQ(link.bytesWaiting(), 11);
}

// The sender announces 1000 bytes and sends 1100. The file must stop at exactly 1000 even though
// the limit falls inside the data, and the surplus makes the transfer a failure.
TEST_F(ReceiveTest, OverrunIsNeverWrittenAndTheReceptionEnds) {
  peer.content = sampleBytes(1100);
  peer.header = paddedHeader("DATA.BIN", 1000);
  receive();
  EXPECT_EQ(readFile("RX.BIN"), peer.content.substr(0, 1000));
  EXPECT_EQ(peer.heard, RR + RF + FAILED + ABORT_TEXT);
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_EQ(st.transferMode, 0);
}

// The sender is never started, so only the key can end the wait.
TEST_F(ReceiveTest, EscWhileWaitingForSiAbortsAtOnce) {
  con.pressAt(3, ESC);
  st.transferMode = 1;
  st.fileName = "RX.BIN";
  yappReceiveLoop(n);
  EXPECT_TRUE(onScreen(" *** Abort !!!"));
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_EQ(link.sent, ABORT_TEXT + "\x06\x03");
  EXPECT_EQ(st.transferMode, 0);
}

TEST_F(ReceiveTest, EscWhileBytesArriveTakesEffectAtThePacketsLeadingBytes) {
  peer.content = sampleBytes(5000);
  // One second between packets: two of 256 bytes are in the file by the time of the key, which
  // gives the 512 below.
  peer.gap = 1;
  con.pressAt(3, ESC);  // together with the third packet
  receive();
  EXPECT_TRUE(onScreen(" *** Abort !!!"));
  EXPECT_EQ(peer.heard, RR + RF + ABORT_TEXT + CN);
  EXPECT_EQ(readFile("RX.BIN"), peer.content.substr(0, 512));
  // The third packet's two leading bytes were taken, its data not.
  EXPECT_EQ(link.bytesWaiting(), 256);
}

// At 2.5 s no packet is under way, so the key must be noticed while waiting. The clock staying
// below 3 shows that the loop did not wait for the next packet first.
TEST_F(ReceiveTest, EscWhileTheSenderIsSilentEndsAtOnce) {
  peer.content = sampleBytes(5000);
  peer.gap = 1;
  con.pressAt(2.5, ESC);
  receive();
  EXPECT_EQ(peer.heard, RR + RF + ABORT_TEXT + CN);
  EXPECT_EQ(readFile("RX.BIN"), peer.content.substr(0, 512));
  EXPECT_LT(clock.t, 3);
  EXPECT_EQ(link.bytesWaiting(), 0);
  EXPECT_FALSE(onScreen("Tastiera Disabilitata"));
}

// The notice may be gone from the screen by the end, so it is looked for each time the clock
// advances. The key is taken from the keyboard but has no effect on the file.
TEST_F(ReceiveTest, OtherKeysAreRefusedWithANotice) {
  peer.content = sampleBytes(1000);
  peer.gap = 1;
  con.pressAt(1.5, "a");
  bool noticed = false;
  clock.onAdvance = [&] {
    noticed = noticed || onScreen(" Tastiera Disabilitata ! Premi Esc per chiudere Yapp !!");
  };
  receive();
  EXPECT_TRUE(noticed);
  EXPECT_FALSE(con.keysLeft());
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
}

TEST_F(ReceiveTest, CarrierLossEndsTheReception) {
  peer.content = sampleBytes(5000);
  peer.gap = 1;
  // Carrier drops between the second and third packets, leaving 2 x 256 = 512 bytes, which are
  // kept.
  clock.onAdvance = [this] {
    if (clock.t > 2.5) link.dcdOn = false;
  };
  receive();
  EXPECT_TRUE(onScreen(" *** Disconnesso !!!"));
  EXPECT_TRUE(onScreen(" Chiudo !"));
  EXPECT_EQ(readFile("RX.BIN"), peer.content.substr(0, 512));
  EXPECT_EQ(st.transferMode, 0);
}

// Nothing ever arrives, so the end at 240 s is the watchdog's alone. A negative deadline
// afterwards means it is switched off and cannot fire later.
TEST_F(ReceiveTest, WatchdogEndsASilentReceptionInBbsMode) {
  st.bbsMode = 1;
  st.transferMode = 1;
  st.fileName = "RX.BIN";
  yappReceiveLoop(n);
  EXPECT_TRUE(onScreen(" ****  Timeout !!"));
  EXPECT_TRUE(onScreen(" Errore !! Trasferimento NON OK !!"));
  EXPECT_NEAR(clock.t, 240, 0.1);
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_LT(n.watchdogDeadline, 0);
}

TEST_F(ReceiveTest, WatchdogCountsFromTheLastPacket) {
  DosShell dos{con, *files};
  shell.forward = &dos;  // the listing goes to the station
  st.bbsMode = 1;
  peer.content = sampleBytes(5000);
  // 5000 bytes are 20 packets, so the whole takes about 4000 s, far over the 240 s limit, while
  // each gap stays under it. The deadline must therefore move on with every packet.
  peer.gap = 200;  // each packet in time, the whole file not
  receive();
  EXPECT_FALSE(onScreen("Timeout"));
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
}

// 500 s is well past the 240 s limit of BBS mode, so the key, not a timeout, has to be what ends
// the wait.
TEST_F(ReceiveTest, NoWatchdogInTerminalMode) {
  con.pressAt(500, ESC);
  st.transferMode = 1;
  st.fileName = "RX.BIN";
  yappReceiveLoop(n);
  EXPECT_FALSE(onScreen("Timeout"));
  EXPECT_GE(clock.t, 500);
  EXPECT_TRUE(onScreen(" *** Abort !!!"));
}

TEST_F(ReceiveTest, CaptureMenuYappThroughTheMainLoop) {
  peer.content = sampleBytes(1000);
  // The menu is driven by keys queued in advance: F3, the YAPP choice, two Returns and the file
  // name.
  con.press(extendedKey(scan::f1 + 2));
  con.type("y\r\rRX.BIN\r");
  // Only the invitation is fed by hand; the sender goes on by itself once it is answered.
  link.feedAt(1, "\x05\x01");
  clock.onAdvance = [this] {
    // The main loop has no end of its own after the transfer, so the clock stops it.
    if (clock.t > 2) n.running = false;
  };
  mainLoop(n);
  EXPECT_EQ(readFile("RX.BIN"), peer.content);
  EXPECT_EQ(peer.heard, RR + RF + AF + AT);
  EXPECT_TRUE(onScreen(" Trasferimento YAPP OK !!"));
  // An assertion that stops the test, because the next line indexes the list.
  ASSERT_EQ(shell.commands.size(), 1u);
  EXPECT_EQ(upperAscii(shell.commands[0]), "DIR RX.BIN");
}

// Detection finds the invitation behind ordinary text and empties the buffer. The receive loop
// then starts without waiting for another one, which is why the sender is not started here.
TEST_F(ReceiveTest, AutoYappTakesTheSendersNameWithoutItsPath) {
  st.autoYapp = 1;
  st.rxBuffer = "text \x05\x01";
  detectAutoYapp(n);
  EXPECT_TRUE(onScreen(" In Arrivo file AutoYapp !!"));
  EXPECT_EQ(st.transferMode, 1);
  EXPECT_EQ(st.rxBuffer, "");
  peer.content = sampleBytes(300);
  peer.name = "C:\\DIR\\FILE.TXT";
  yappReceiveLoop(n);
  EXPECT_EQ(readFile("FILE.TXT"), peer.content);
  EXPECT_EQ(peer.heard, RR + RF + AF + AT);
  EXPECT_EQ(st.autoYappActive, 0);
}

// Stripping the path from a name ending in a backslash leaves nothing, so the open fails. The test
// runs through mainLoop because the recovery that shows the error and resets the transfer is
// there.
TEST_F(ReceiveTest, AHeaderNameThatCannotBeOpenedGoesToTheErrorRecovery) {
  st.autoYapp = 1;
  peer.content = sampleBytes(300);
  peer.name = "C:\\DIR\\";
  link.feedAt(0.5, "\x05\x01");
  clock.onAdvance = [this] {
    if (clock.t > 2) n.running = false;
  };
  mainLoop(n);
  EXPECT_TRUE(onScreen(" ERRORE  75  !!!!!"));
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_FALSE(n.transferFile.isOpen());
}

// The name is known only from the header, after the first reply has gone out, so that reply is
// heard and nothing more. The old content must survive.
TEST_F(ReceiveTest, AutoYappRefusesAnExistingFile) {
  writeFile("FILE.TXT", "old");
  st.rxBuffer = "\x05\x01";
  detectAutoYapp(n);
  peer.content = sampleBytes(300);
  peer.name = "FILE.TXT";
  yappReceiveLoop(n);
  EXPECT_EQ(peer.heard, RR);
  EXPECT_TRUE(onScreen("  File Esistente !!!"));
  EXPECT_EQ(readFile("FILE.TXT"), "old");
  EXPECT_EQ(st.transferMode, 0);
}

// The second buffer has a blank between the two bytes, so they are not a pair. In both cases the
// buffer must stay as it was, since its text still has to be processed.
TEST_F(ReceiveTest, NoAutoYappWithoutCarrierOrSi) {
  for (auto [buffer, dcd] : {std::pair{std::string("\x05\x01"), false}, {std::string("\x05 \x01"), true}}) {
    link.dcdOn = dcd;
    st.rxBuffer = buffer;
    detectAutoYapp(n);
    EXPECT_EQ(st.transferMode, 0);
    EXPECT_EQ(st.rxBuffer, buffer);
  }
}

// Backslash, slash and drive colon all end a path part. A name that ends in a separator becomes
// empty.
TEST_F(ReceiveTest, StripPath) {
  for (auto [in, out] : {std::pair{"C:\\DIR\\FILE.TXT", "FILE.TXT"},
                         {"a/b/c", "c"},
                         {"A:X", "X"},
                         {"NAME", "NAME"},
                         {"DIR\\", ""}}) {
    st.fileName = in;
    stripPath(n);
    EXPECT_EQ(st.fileName, out) << in;
  }
}

}  // namespace
}  // namespace nodus::test
