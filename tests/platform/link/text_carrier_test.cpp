// The carrier taken from the TNC's messages, on the scripted link: the words
// and their variants, a message split across reads, the same words in data
// that goes on, a real disconnect on a line of its own or right after the
// station's last byte, and the hint for a link that has DCD.
#include "platform/link/text_carrier.h"

#include <gtest/gtest.h>

#include "test_platform.h"

namespace nodus {
namespace {

using test::TestClock;
using test::TestLink;

// Feeds TNC output to a scripted inner link and checks which bytes TextCarrierLink lets through,
// and when its dcd() goes on or off. matchTncMessage() is first tested alone on a table of lines.
// The link then runs in text mode, where what may be a message is held back until it is decided,
// and last in dcd mode, where the inner line's signal counts and nothing is held. Time is the
// value the tests give the clock, so limits are checked exactly, and the order of setting it,
// asking dcd() and reading matters.
struct Start {
  const char* name;
  std::string line;
  TncMessage message;
};

void PrintTo(const Start& s, std::ostream* os) { *os << s.name; }

class TncMessages : public ::testing::TestWithParam<Start> {};

TEST_P(TncMessages, AreMatchedAtTheStartOfALine) {
  EXPECT_EQ(matchTncMessage(GetParam().line), GetParam().message);
}

// Partial means that more bytes could still make it a message: "cm" may become the prompt, while
// "ciao" already differs at its second letter. A stream tag is a sign and a letter, so "|1" rules
// a message out.
INSTANTIATE_TEST_SUITE_P(
    Lines, TncMessages,
    ::testing::Values(
        Start{"tnc2Connect", "*** CONNECTED to IK0ABC", TncMessage::connect},
        Start{"toStation", "*** CONNECTED To Station IK0ABC", TncMessage::connect},
        Start{"streamTag", "|A*** CONNECTED to IK0ABC", TncMessage::connect},
        Start{"streamTagDisconnect", "~C*** DISCONNECTED", TncMessage::disconnect},
        Start{"disconnect", "*** DISCONNECTED", TncMessage::disconnect},
        Start{"disconnectFrom", "*** DISCONNECTED fm IK0ABC", TncMessage::disconnect},
        Start{"aStar", "*", TncMessage::partial}, Start{"aStreamSign", "|", TncMessage::partial},
        Start{"halfTheWords", "*** CONNEC", TncMessage::partial},
        Start{"smallLetters", "*** connected to IK0ABC", TncMessage::none},
        Start{"twoStars", "** CONNECTED to", TncMessage::none},
        Start{"textBefore", "ok *** CONNECTED to", TncMessage::none},
        Start{"streamTagOfADigit", "|1*** CONNECTED to", TncMessage::none},
        // A lost station's message, which the disconnect follows on the next line.
        Start{"retryCount", "*** retry count exceeded", TncMessage::partial},
        Start{"retryThenDisconnect", "*** retry count exceeded\r\n*** DISCONNECTED", TncMessage::disconnect},
        Start{"retryThenText", "*** retry count exceeded\rciao", TncMessage::none},
        Start{"plainText", "ciao", TncMessage::none}, Start{"prompt", "cmd:", TncMessage::prompt},
        Start{"halfThePrompt", "cm", TncMessage::partial}, Start{"aWordOfC", "ciao", TncMessage::none}));

class TextCarrier : public ::testing::Test {
 protected:
  TextCarrier() {
    inner.opened = true;
    inner.dcdOn = false;  // a cable without the DCD wire
  }
  // Everything readable now.
  std::string read() {
    // bytesWaiting() does not count bytes being held, so the loop stops in front of them.
    std::string got;
    while (link.bytesWaiting() > 0) got.push_back(char(link.readByte()));
    return got;
  }
  // Advances the clock to t and reads what is readable then.
  std::string readAt(double t) {
    clock.t = t;
    return read();
  }

  TestClock clock;
  // Built from the members above, as is the link below, so the order of declaration has to stay.
  TestLink inner{clock};
  TextCarrierLink link{inner, clock, CarrierSource::text};
};

TEST_F(TextCarrier, ComesOnAtTheConnectMessageAndPassesEveryByte) {
  for (const std::string message : {"*** CONNECTED to IK0ABC\r", "*** CONNECTED To Station IK0ABC\r\n",
                                    "|B*** CONNECTED to IK0ABC-7\r"}) {
    // A new link for each message, so that the carrier starts off again. It reads from the same
    // inner link as the fixture's own, which is left alone here.
    TextCarrierLink fresh(inner, clock, CarrierSource::text);
    EXPECT_FALSE(fresh.dcd());
    inner.feed("cmd:c ik0abc\r" + message + "ciao\r");
    std::string got;
    while (fresh.bytesWaiting() > 0) got.push_back(char(fresh.readByte()));
    EXPECT_EQ(got, "cmd:c ik0abc\r" + message + "ciao\r");
    EXPECT_TRUE(fresh.dcd()) << message;
  }
}

TEST_F(TextCarrier, WordsAnywhereButAtTheStartOfALineAreText) {
  inner.feed("ok *** CONNECTED to IK0ABC\r** CONNECTED to X\r*** connected to Y\r");
  EXPECT_EQ(readAt(0), "ok *** CONNECTED to IK0ABC\r** CONNECTED to X\r*** connected to Y\r");
  EXPECT_FALSE(link.dcd());
}

TEST_F(TextCarrier, AMessageSplitAcrossReadsIsHeldUntilItIsWhole) {
  inner.feedAt(1, "\r\n*** CONN");
  inner.feedAt(1.1, "ECTED to IK0");
  inner.feedAt(1.2, "ABC\r");
  EXPECT_EQ(readAt(1), "\r\n");  // what may begin the message waits
  EXPECT_FALSE(link.dcd());
  // The words are whole now, so the held part goes out with the new bytes without waiting for the
  // line's end.
  EXPECT_EQ(readAt(1.1), "*** CONNECTED to IK0");
  EXPECT_TRUE(link.dcd());
  EXPECT_EQ(readAt(1.2), "ABC\r");
}

TEST_F(TextCarrier, ALineThatOnlyBeginsLikeAMessageIsReleasedAfterItsHold) {
  inner.feed("*** CONN");
  EXPECT_EQ(readAt(0), "");
  EXPECT_EQ(readAt(TextCarrierLink::kHoldLimit - 0.01), "");
  // The hold ends exactly at the limit, counted from the arrival at 0.
  EXPECT_EQ(readAt(TextCarrierLink::kHoldLimit), "*** CONN");
  // The beginning has already been passed on as text, so the rest of the words can no longer make
  // a message.
  inner.feed("ECTED to IK0ABC\r");
  EXPECT_EQ(readAt(1), "ECTED to IK0ABC\r");
  EXPECT_FALSE(link.dcd());
}

TEST_F(TextCarrier, ALostStationsMessageAloneIsReleasedAfterItsHoldAndANewLineFollows) {
  // A connect that failed: the message whose disconnect never came.
  inner.feedAt(1, "*** retry count exceeded\r");
  // Held even with its line complete, since a disconnect on the next line would belong to it.
  EXPECT_EQ(readAt(1), "");
  EXPECT_EQ(readAt(1 + TextCarrierLink::kHoldLimit), "*** retry count exceeded\r");
  inner.feedAt(5, "*** CONNECTED to IK0ABC\r");
  // The release leaves the link at the start of a line, so this connect is recognized.
  EXPECT_EQ(readAt(5), "*** CONNECTED to IK0ABC\r");
  EXPECT_TRUE(link.dcd());
}

TEST_F(TextCarrier, ARealDisconnectTakesTheCarrierDownAfterItsSilence) {
  inner.feed("*** CONNECTED to IK0ABC\r");
  read();
  // The TNC-2's disconnect, its prompt, then nothing.
  inner.feedAt(10, "\r\n*** DISCONNECTED\r\ncmd:");
  // The line end before the message goes out at once; the message and the prompt after it are
  // held.
  EXPECT_EQ(readAt(10), "\r\n");
  clock.t = 10 + TextCarrierLink::kSilence - 0.01;
  EXPECT_TRUE(link.dcd());
  EXPECT_EQ(read(), "");
  clock.t = 10 + TextCarrierLink::kSilence;
  // dcd() is asked before the read: the carrier falls once the silence since 10 is complete, and
  // the message becomes readable with it.
  EXPECT_FALSE(link.dcd());
  EXPECT_EQ(read(), "*** DISCONNECTED\r\ncmd:");
}

TEST_F(TextCarrier, TheDisconnectMessageIsShownAlsoWhenNobodyAsksForTheCarrier) {
  inner.feed("*** CONNECTED to IK0ABC\r");
  read();
  inner.feedAt(10, "*** DISCONNECTED\rcmd:");
  EXPECT_EQ(readAt(10), "");
  // Without a call to dcd() the end of the silence does not release the message; that takes the
  // hold limit on top.
  EXPECT_EQ(readAt(10 + TextCarrierLink::kSilence), "");
  EXPECT_EQ(readAt(10 + TextCarrierLink::kSilence + TextCarrierLink::kHoldLimit), "*** DISCONNECTED\rcmd:");
  EXPECT_FALSE(link.dcd());
}

TEST_F(TextCarrier, DisconnectWordsInDataThatGoesOnKeepTheCarrierAndEveryByte) {
  inner.feed("*** CONNECTED to IK0ABC\r");
  read();
  // A capture of a connection, sent as a file: the words, the prompt, a
  // pause shorter than the silence, and the file goes on.
  const std::string first = "saved log\r*** DISCONNECTED\r\ncmd:";
  const std::string second = "c ik0xyz\r*** CONNECTED to IK0XYZ\rmore\r*** DISCONNECTED fm IK0XYZ\rtail";
  inner.feedAt(1, first);
  // Arrives 0.1 s before the silence would be complete, which shows that the words were data.
  inner.feedAt(1 + TextCarrierLink::kSilence - 0.1, second);
  std::string got = readAt(1);
  clock.t = 1 + TextCarrierLink::kSilence - 0.1;
  EXPECT_TRUE(link.dcd());
  got += read();
  // Only the sum is compared, so the test leaves open how much of it was held in between.
  EXPECT_EQ(got, first + second);
  // The silence is long over, but "tail" followed the last disconnect words, so these do not count
  // either.
  clock.t = 10;
  EXPECT_TRUE(link.dcd());
}

// What stands before the TNC's message on its line, and the message as the
// TNC prints it where its output stands.
struct RightAfterData {
  const char* name;
  std::string data, message;
};

void PrintTo(const RightAfterData& c, std::ostream* os) { *os << c.name; }

class DisconnectRightAfterData : public TextCarrier, public ::testing::WithParamInterface<RightAfterData> {};

TEST_P(DisconnectRightAfterData, TakesTheCarrierDownAfterItsSilence) {
  const RightAfterData& c = GetParam();
  inner.feed("*** CONNECTED to IK0ABC\r");
  read();
  // Data and message arrive in one piece, so the link has to find by itself where the message
  // begins.
  inner.feedAt(10, c.data + c.message);
  EXPECT_EQ(readAt(10), c.data);  // the data at once, the message held
  clock.t = 10 + TextCarrierLink::kSilence - 0.01;
  EXPECT_TRUE(link.dcd());
  EXPECT_EQ(read(), "");
  clock.t = 10 + TextCarrierLink::kSilence;
  EXPECT_FALSE(link.dcd());
  EXPECT_EQ(read(), c.message);
}

// In "afterStars" five stars meet, and the first two are data. In "afterAHalfMessage" the cut-off
// beginning has to go out at once while the whole message after it is held. The literal of "tnc2"
// is split because the b of "binary" is a hex digit and would be read as part of \x10.
INSTANTIATE_TEST_SUITE_P(
    Forms, DisconnectRightAfterData,
    ::testing::Values(RightAfterData{"tnc2",
                                     "\x02\x10"
                                     "binary\x01\xff",
                                     "*** DISCONNECTED\r\ncmd:"},
                      RightAfterData{"noPrompt", "half a line", "*** DISCONNECTED\r"},
                      RightAfterData{"fromCall", "ciao", "*** DISCONNECTED fm IK0ABC\rcmd:"},
                      RightAfterData{"streamTag", "text", "|A*** DISCONNECTED\r"},
                      // Data that itself began like the words.
                      RightAfterData{"afterStars", "a**", "*** DISCONNECTED\rcmd:"},
                      RightAfterData{"afterAHalfMessage", "*** DISC", "*** DISCONNECTED\rcmd:"},
                      RightAfterData{"wordsLast", "x", "*** DISCONNECTED"},
                      RightAfterData{"lostStation", "binary\x02",
                                     "*** retry count exceeded\r\n*** DISCONNECTED\r\ncmd:"}));

TEST_F(TextCarrier, DisconnectWordsWithinALineOfDataThatGoesOnKeepTheCarrierAndEveryByte) {
  inner.feed("*** CONNECTED to IK0ABC\r");
  read();
  struct Case {
    const char* name;
    std::string data;
  };
  const Case cases[] = {
      {"moreOnTheLine",
       "abc*** DISCONNECTED and the file goes on, far beyond the rest of a message's line: "
       "more text, more text, more text\r"},
      {"aControlByteAfterTheWords", "abc*** DISCONNECTED\x03\x01"},  // the end of a YAPP file
      {"aControlByteInTheRestOfTheLine", "abc*** DISCONNECTED fm \x02\x10"},
      {"aLineAfterTheWords", "abc*** DISCONNECTED\r\nnext line"},
      {"moreAfterThePrompt", "abc*** DISCONNECTED\rcmd:more"},
      {"streamTagThenData", "abc|A*** DISCONNECTED\x02"},
      {"retryCountThenData", "abc*** retry count exceeded\r\nmore*** retry count exceeded\r"},
  };
  double t = 1;
  for (const Case& c : cases) {
    inner.feedAt(t, c.data);
    std::string got = readAt(t);
    // Whatever was held at t has to be out when the hold limit is reached, so the two reads
    // together give the whole data.
    got += readAt(t + TextCarrierLink::kHoldLimit);
    EXPECT_EQ(got, c.data) << c.name;
    clock.t = t + 2 * TextCarrierLink::kSilence;
    EXPECT_TRUE(link.dcd()) << c.name;
    EXPECT_EQ(read(), "") << c.name;
    // Ends the line, so that the next case does not begin in the middle of this one's.
    inner.feedAt(clock.t, "\r");
    EXPECT_EQ(read(), "\r");
    t = clock.t + 1;
  }
}

TEST_F(TextCarrier, DisconnectWordsWithinALineWithoutAConnectionAreTextAtOnce) {
  // With a carrier these words would be held as a possible disconnect; without one there is
  // nothing to lose, so they pass at once.
  inner.feed("ok *** DISCONNECTED\rcmd:");
  EXPECT_EQ(readAt(0), "ok *** DISCONNECTED\rcmd:");
  EXPECT_FALSE(link.dcd());
}

TEST_F(TextCarrier, AConnectRightAfterThePromptCounts) {
  inner.feed("cmd:*** CONNECTED to IK0ABC\r");
  EXPECT_EQ(readAt(0), "cmd:*** CONNECTED to IK0ABC\r");
  EXPECT_TRUE(link.dcd());
  // The station leaves, and another one connects within the silence.
  inner.feed("*** DISCONNECTED\rcmd:*** CONNECTED to IK0XYZ\r");
  // The new connect settles the disconnect before it: all bytes come out at once, and at 10 no
  // silence left over from it takes the carrier down.
  EXPECT_EQ(readAt(1), "*** DISCONNECTED\rcmd:*** CONNECTED to IK0XYZ\r");
  clock.t = 10;
  EXPECT_TRUE(link.dcd());
}

TEST_F(TextCarrier, AfterTheProgramsOwnCtrlCTheDisconnectCountsAtOnce) {
  inner.feed("*** CONNECTED to IK0ABC\r");
  read();
  // Three Ctrl-C and a "d" line from the program itself announce the disconnect, so it needs no
  // silence: the carrier is off with the clock still at 0.
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(link.write("\x03"));
  ASSERT_TRUE(link.write("d\r"));
  inner.feed("cmd:d\r*** DISCONNECTED\rcmd:");
  EXPECT_EQ(readAt(0), "cmd:d\r*** DISCONNECTED\rcmd:");
  EXPECT_FALSE(link.dcd());
  // Writes reach the inner link unchanged. The literal is split because "\x03d" would be a single
  // escape.
  EXPECT_EQ(inner.sent,
            "\x03\x03\x03"
            "d\r");
}

TEST_F(TextCarrier, StaysAsItWasAcrossAReopen) {
  inner.feed("*** CONNECTED to IK0ABC\r");
  read();
  link.close();
  // A closed link shows no carrier but remembers it: after the reopen it is on again without a new
  // message.
  EXPECT_FALSE(link.dcd());
  link.open("com1:1200,n,8,1");
  EXPECT_TRUE(link.dcd());
}

class DcdCarrier : public ::testing::Test {
 protected:
  DcdCarrier() { inner.opened = true; }
  void connectMessage() {
    inner.feed("*** CONNECTED to IK0ABC\r");
    while (link.bytesWaiting() > 0) link.readByte();
  }

  TestClock clock;
  TestLink inner{clock};
  TextCarrierLink link{inner, clock, CarrierSource::dcd};
};

TEST_F(DcdCarrier, PassesTheLineAndEveryByteAtOnce) {
  inner.dcdOn = true;
  EXPECT_TRUE(link.dcd());
  inner.dcdOn = false;
  EXPECT_FALSE(link.dcd());
  inner.feed("\r*** CONN");
  // The CR and the eight characters of "*** CONN"; in text mode the CR alone would be readable.
  EXPECT_EQ(link.bytesWaiting(), 9);  // nothing held
}

TEST_F(DcdCarrier, TellsOnceOfAConnectMessageWithoutDcd) {
  inner.dcdOn = false;
  connectMessage();
  // The three seconds run from the message, read at 0: 2.9 is too early, 3 is enough, and asking
  // again gives false.
  clock.t = 2.9;
  EXPECT_FALSE(link.connectWithoutDcd(3));
  clock.t = 3;
  EXPECT_TRUE(link.connectWithoutDcd(3));
  EXPECT_FALSE(link.connectWithoutDcd(3));
  EXPECT_FALSE(link.dcd());
}

TEST_F(DcdCarrier, SaysNothingWhenDcdFollowsTheConnectMessage) {
  inner.dcdOn = true;
  connectMessage();
  EXPECT_TRUE(link.dcd());
  inner.dcdOn = false;  // the station left again
  clock.t = 10;
  // DCD was on after the message, so its later fall does not bring the hint back, however long the
  // wait.
  EXPECT_FALSE(link.connectWithoutDcd(3));
}

}  // namespace
}  // namespace nodus
