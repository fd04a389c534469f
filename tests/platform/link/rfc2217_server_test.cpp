// The RFC 2217 server codec on its own: the negotiation a client meets, the
// port settings answered, the modem lines under the client's mask, IAC
// escaping both ways, and clients that send garbage or go away halfway.
#include "platform/link/rfc2217_server.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace nodus {
namespace {

using namespace std::string_literals;

// Builds IAC SB 44, the command, its value and IAC SE. The value is put in as it is, so a caller
// with a 255 in it has to write that byte twice.
std::string sub(uint8_t command, const std::string& value) {
  return "\xff\xfa\x2c"s + char(command) + value + "\xff\xf0"s;
}
const std::string kWillComPort = "\xff\xfb\x2c"s;
// The notification a client that has just agreed COM-PORT-OPTION gets.
std::string modemState(uint8_t bits) {
  // Command 107 carries the modem lines. The value 0xff is spelled out with its byte doubled,
  // since sub does not escape.
  return bits == 0xff ? "\xff\xfa\x2c\x6b\xff\xff\xff\xf0"s : sub(107, std::string(1, char(bits)));
}

// Stands for one connection: what the server decodes piles up in data and what it answers in
// reply, over as many calls as a test makes.
struct Port {
  Rfc2217Server server;
  std::string data, reply;

  void client(const std::string& bytes) { server.fromClient(bytes, data, reply); }
  // Empties reply as it returns it, so the next expectation sees only the answers given since;
  // data is not touched.
  std::string replyNow() { return std::exchange(reply, {}); }
};

TEST(Rfc2217Server, OffersBinaryAndSuppressGoAheadAndAsksForComPort) {
  Port p;
  // In order: WILL and DO for BINARY (0), WILL and DO for SUPPRESS-GO-AHEAD (3), then DO for
  // COM-PORT-OPTION (44). Asking does not yet count as agreement, so comPort is still false.
  EXPECT_EQ(p.server.start(), "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c"s);
  EXPECT_FALSE(p.server.comPort());
}

struct NegotiationCase {
  const char* name;
  std::string client;
  std::string reply;
  bool comPort;
};
void PrintTo(const NegotiationCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217ServerNegotiation : public ::testing::TestWithParam<NegotiationCase> {};

TEST_P(Rfc2217ServerNegotiation, AnswersOnlyWhatChangesAState) {
  Port p;
  // The lines are set before start, which must keep them: the agreement later reports 0x10,
  // clear-to-send on, without a change bit.
  p.server.modemLines(true, false, p.reply);
  p.server.start();
  p.client(GetParam().client);
  EXPECT_EQ(p.replyNow(), GetParam().reply);
  EXPECT_EQ(p.server.comPort(), GetParam().comPort);
  EXPECT_EQ(p.data, "");
}

// An answer goes out only when an option changes or is refused, which keeps two sides from
// answering each other forever. A WONT that meets our pending DO is therefore quiet, while the
// same WONT after an agreement gets a DONT. A DONT for BINARY quietly ends our own offer, so a
// later DO is a real change and gets a WILL.
INSTANTIATE_TEST_SUITE_P(
    Verbs, Rfc2217ServerNegotiation,
    ::testing::Values(
        // NODUS's own client: everything it offers was asked for already, and
        // the lines follow COM-PORT-OPTION at once.
        NegotiationCase{"nodusClient", "\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfb\x2c"s,
                        modemState(0x10), true},
        // pyserial asks for ECHO and for COM-PORT-OPTION on our side as well:
        // both refused, its own offer taken.
        NegotiationCase{"pyserialClient", "\xff\xfd\x01\xff\xfb\x03\xff\xfd\x03\xff\xfd\x2c\xff\xfb\x2c"s,
                        "\xff\xfc\x01\xff\xfc\x2c"s + modemState(0x10), true},
        NegotiationCase{"unknownOptionsRefused", "\xff\xfb\x18\xff\xfd\x1f"s, "\xff\xfe\x18\xff\xfc\x1f"s,
                        false},
        NegotiationCase{"repeatedOfferIsQuiet", kWillComPort + kWillComPort, modemState(0x10), true},
        NegotiationCase{"withdrawnAfterAgreement", kWillComPort + "\xff\xfc\x2c"s,
                        modemState(0x10) + "\xff\xfe\x2c"s, false},
        NegotiationCase{"refusedBeforeAgreement", "\xff\xfc\x2c\xff\xfe\x00"s, "", false},
        NegotiationCase{"askedAgainAfterTurnedOff", "\xff\xfe\x00\xff\xfd\x00"s, "\xff\xfb\x00"s, false}));

// The speed is the one held after the request, so the cases that leave it at 9600 also show that
// other commands do not touch it.
struct SettingCase {
  const char* name;
  std::string request;
  std::string answer;
  long speed;
};
void PrintTo(const SettingCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217ServerSettings : public ::testing::TestWithParam<SettingCase> {};

TEST_P(Rfc2217ServerSettings, AreAnsweredWithWhatThePortHolds) {
  Port p;
  p.server.start();
  p.client(kWillComPort);
  // Drops the notice of the modem lines that follows the agreement, leaving only the answer to the
  // request.
  p.replyNow();
  p.client(GetParam().request);
  EXPECT_EQ(p.replyNow(), GetParam().answer);
  EXPECT_EQ(p.server.speed(), GetParam().speed);
}

// An answer carries the request's command plus 100. Speeds are four bytes, highest first: 00 00 4B
// 00 is 19200, and zero asks for the one held, 00 00 25 80 or 9600. In 0xffff each 255 is doubled
// on the wire, both ways. A bad value is not treated alike everywhere: a data size of 9 is
// answered with the 8 in force, while an unknown control or purge value gets no answer at all.
INSTANTIATE_TEST_SUITE_P(
    Commands, Rfc2217ServerSettings,
    ::testing::Values(
        SettingCase{"speedTaken", sub(1, "\x00\x00\x4b\x00"s), sub(101, "\x00\x00\x4b\x00"s), 19200},
        SettingCase{"speedAsked", sub(1, "\x00\x00\x00\x00"s), sub(101, "\x00\x00\x25\x80"s), 9600},
        SettingCase{"anySpeedTaken", sub(1, "\x00\x00\x00\x32"s), sub(101, "\x00\x00\x00\x32"s), 50},
        SettingCase{"iacInTheSpeed", sub(1, "\x00\x00\xff\xff\xff\xff"s),
                    sub(101, "\x00\x00\xff\xff\xff\xff"s), 0xffff},
        SettingCase{"speedTooShortIgnored", sub(1, "\x00\x4b"s), "", 9600},
        SettingCase{"dataSizeTaken", sub(2, "\x07"), sub(102, "\x07"), 9600},
        SettingCase{"dataSizeAsked", sub(2, "\x00"s), sub(102, "\x08"), 9600},
        SettingCase{"dataSizeOutOfRange", sub(2, "\x09"), sub(102, "\x08"), 9600},
        SettingCase{"parityEven", sub(3, "\x03"), sub(103, "\x03"), 9600},
        SettingCase{"stopSizeTwo", sub(4, "\x02"), sub(104, "\x02"), 9600},
        SettingCase{"flowAsked", sub(5, "\x00"s), sub(105, "\x03"), 9600},
        SettingCase{"flowNone", sub(5, "\x01"), sub(105, "\x01"), 9600},
        SettingCase{"breakAsked", sub(5, "\x04"), sub(105, "\x06"), 9600},
        SettingCase{"dtrOff", sub(5, "\x09"), sub(105, "\x09"), 9600},
        SettingCase{"rtsAsked", sub(5, "\x0a"), sub(105, "\x0b"), 9600},
        SettingCase{"inboundFlowAsked", sub(5, "\x0d"), sub(105, "\x10"), 9600},
        SettingCase{"controlUnknownIgnored", sub(5, "\x20"), "", 9600},
        SettingCase{"signatureAsked", sub(0, ""), sub(100, "nodus-tnc"), 9600},
        SettingCase{"clientSignatureNoted", sub(0, "pyserial"), "", 9600},
        SettingCase{"lineStateMask", sub(10, "\x10"), sub(110, "\x10"), 9600},
        SettingCase{"purgeBoth", sub(12, "\x03"), sub(112, "\x03"), 9600},
        SettingCase{"purgeBadIgnored", sub(12, "\x07"), "", 9600},
        SettingCase{"laterRevisionIgnored", sub(42, "\x01"), "", 9600},
        SettingCase{"otherOptionIgnored", "\xff\xfa\x18\x01\xff\xf0"s, "", 9600}));

TEST(Rfc2217Server, SettingsOfAClientThatRefusedComPortAreIgnored) {
  Port p;
  p.server.start();
  // The WONT comes first in the same read, so the speed request behind it already meets a refused
  // option: no answer, and the default speed stays.
  p.client("\xff\xfc\x2c"s + sub(1, "\x00\x00\x4b\x00"s));
  EXPECT_EQ(p.replyNow(), "");
  EXPECT_EQ(p.server.speed(), 9600);
}

TEST(Rfc2217Server, AClientThatTookOurAskAsAgreementIsAnswered) {
  Port p;
  p.server.start();
  // Its WILL never comes: it saw our DO first and went on to the settings.
  p.client(sub(1, "\x00\x00\x4b\x00"s));
  // A setting counts as the agreement itself, so the notice of the lines, both off, comes first
  // and the answer to the speed second.
  EXPECT_EQ(p.replyNow(), sub(107, "\x00"s) + sub(101, "\x00\x00\x4b\x00"s));
  EXPECT_TRUE(p.server.comPort());
}

TEST(Rfc2217Server, FlowControlSuspendHoldsOutputUntilResumed) {
  Port p;
  p.server.start();
  // Command 8 suspends and 9 resumes; neither carries a value.
  p.client(kWillComPort + sub(8, ""));
  EXPECT_TRUE(p.server.suspended());
  p.client(sub(9, ""));
  EXPECT_FALSE(p.server.suspended());
  p.client(sub(8, ""));
  p.server.start();  // a new client starts unsuspended
  EXPECT_FALSE(p.server.suspended());
}

TEST(Rfc2217Server, TheClientsRtsIsKeptUntilANewClient) {
  Port p;
  p.server.start();
  p.client(kWillComPort);
  EXPECT_TRUE(p.server.rtsOn());
  // Under command 5 the value 0x0c turns RTS off, 0x0b turns it on and 0x0a only asks.
  p.client(sub(5, "\x0c"));
  EXPECT_FALSE(p.server.rtsOn());
  p.client(sub(5, "\x0a"));  // asked, not set
  EXPECT_FALSE(p.server.rtsOn());
  p.client(sub(5, "\x0b"));
  EXPECT_TRUE(p.server.rtsOn());
  // RTS is turned off once more so that the last check can only pass if start puts it back on.
  p.client(sub(5, "\x0c"));
  p.server.start();
  EXPECT_TRUE(p.server.rtsOn());
}

// Each step: the lines, or a client's request; what goes to the client.
struct LineStep {
  // In a step with a request the loop does not read these two; they only show the reader how the
  // lines stand.
  bool cts, dcd;
  std::string request;  // sent instead of a line change when not empty
  std::string notified;
};
struct LineCase {
  const char* name;
  std::vector<LineStep> steps;
};
void PrintTo(const LineCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217ServerLines : public ::testing::TestWithParam<LineCase> {};

TEST_P(Rfc2217ServerLines, AreNotifiedAsTheMaskAsks) {
  Port p;
  p.server.start();
  p.client(kWillComPort);
  // Both lines are off at the start, so every case begins from a client that has been told 0x00.
  EXPECT_EQ(p.replyNow(), sub(107, "\x00"s)) << "the lines once COM-PORT-OPTION is agreed";
  int i = 0;
  for (const LineStep& s : GetParam().steps) {
    std::string wire;
    if (s.request.empty()) {
      p.server.modemLines(s.cts, s.dcd, wire);
    } else {
      p.client(s.request);
      wire = p.replyNow();
    }
    EXPECT_EQ(wire, s.notified) << "step " << i++;
  }
}

// The levels of carrier (0x80) and clear-to-send (0x10), without the bits for their changes.
const std::string kMaskCtsDcd = sub(11, "\x90");
// Clear-to-send has its level in 0x10 and its change in 0x01, carrier in 0x80 and 0x08. With
// clear-to-send on, a rising carrier gives 0x80 + 0x10 + 0x08 = 0x98. The mask is applied before
// deciding whether to send: under 0x88 a clear-to-send rise of 0x11 leaves nothing, so nothing
// goes out. A hidden change stays pending, which is why mask 0x91 later brings 0x11 and not just
// 0x10. A new mask is confirmed with 111 and followed by the lines, unless it is zero; a zero mask
// silences even a poll.
INSTANTIATE_TEST_SUITE_P(
    Masks, Rfc2217ServerLines,
    ::testing::Values(LineCase{"everyBit",
                               {{true, false, "", sub(107, "\x11")},
                                {true, false, "", ""},
                                {true, true, "", sub(107, "\x98")},
                                {true, false, "", sub(107, "\x18")},
                                {false, false, "", sub(107, "\x01")}}},
                      // NODUS's mask: levels and their changes.
                      LineCase{"nodusMask",
                               {{false, false, sub(11, "\x99"), sub(111, "\x99") + sub(107, "\x00"s)},
                                {true, false, "", sub(107, "\x11")},
                                {true, true, "", sub(107, "\x98")}}},
                      // Carrier only: clear-to-send changes pass unseen, and the level of
                      // CTS is never sent.
                      LineCase{"carrierOnly",
                               {{false, false, sub(11, "\x88"), sub(111, "\x88") + sub(107, "\x00"s)},
                                {true, false, "", ""},
                                {true, true, "", sub(107, "\x88")},
                                {false, true, "", ""},
                                {false, false, "", sub(107, "\x08")}}},
                      // A change hidden by the mask is told once the mask shows it.
                      LineCase{"hiddenChangeToldLater",
                               {{false, false, sub(11, "\x80"), sub(111, "\x80") + sub(107, "\x00"s)},
                                {true, false, "", ""},
                                {true, false, sub(11, "\x91"), sub(111, "\x91") + sub(107, "\x11")},
                                {true, false, "", ""}}},
                      LineCase{"maskZeroSilences",
                               {{false, false, sub(11, "\x00"s), sub(111, "\x00"s)},
                                {true, true, "", ""},
                                {true, true, sub(7, ""), ""}}},
                      // A client's poll gets the lines as they are, with no change bits.
                      LineCase{"pollAnswered",
                               {{true, true, "", sub(107, "\x99")},
                                {true, true, sub(7, ""), sub(107, "\x90")},
                                {true, true, kMaskCtsDcd + sub(7, ""),
                                 sub(111, "\x90") + sub(107, "\x90") + sub(107, "\x90")}}}));

TEST(Rfc2217Server, LinesBeforeComPortAreToldWhenItIsAgreed) {
  Port p;
  p.server.start();
  std::string wire;
  // Nothing may be sent before the option is agreed, but the levels are remembered. The agreement
  // then tells them as 0x90, with no change bits, as the client knew no earlier state.
  p.server.modemLines(true, true, wire);
  EXPECT_EQ(wire, "");
  p.client(kWillComPort);
  EXPECT_EQ(p.replyNow(), sub(107, "\x90"));
}

struct EscapeCase {
  const char* name;
  std::vector<std::string> pieces;  // each in a read of its own
  std::string data;
  std::string reply;
};
void PrintTo(const EscapeCase& c, std::ostream* os) { *os << c.name; }

class Rfc2217ServerStream : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Rfc2217ServerStream, SplitsDataFromCommands) {
  Port p;
  p.server.start();
  p.client(kWillComPort);
  p.replyNow();
  // The server has to remember between calls where it stopped, for instance after an IAC that
  // ended one piece and whose meaning depends on the first byte of the next.
  for (const std::string& piece : GetParam().pieces) p.client(piece);
  EXPECT_EQ(p.data, GetParam().data);
  EXPECT_EQ(p.replyNow(), GetParam().reply);
}

// Some literals are split because a hex escape takes every hex digit after it: "\xff" followed
// directly by b would be read as one larger number. In the unterminated case the speed request is
// dropped without an answer, WILL 0x18 is refused with a DONT and "z" is data. The overlong value
// is cut, yet its first byte, 6, is still taken and answered, and reading goes on properly after
// its end.
INSTANTIATE_TEST_SUITE_P(
    Streams, Rfc2217ServerStream,
    ::testing::Values(
        EscapeCase{"doubledIac",
                   {"a\xff\xff"s
                    "b"},
                   "a\xff"
                   "b"s,
                   ""},
        EscapeCase{"doubledIacSplit",
                   {"a\xff",
                    "\xff"
                    "b"},
                   "a\xff"
                   "b"s,
                   ""},
        EscapeCase{"commandAmidData",
                   {"C\xff\xfa\x2c\x02\x07\xff\xf0"
                    "D"s},
                   "CD",
                   sub(102, "\x07")},
        EscapeCase{"subnegotiationSplitByteByByte",
                   {"x", "\xff", "\xfa", "\x2c", "\x02", "\x07", "\xff", "\xf0", "y"},
                   "xy",
                   sub(102, "\x07")},
        // A doubled IAC inside a value is one 255.
        EscapeCase{"iacInsideAValue", {sub(11, "\xff\xff")}, "", sub(111, "\xff\xff") + sub(107, "\x00"s)},
        EscapeCase{"nopAndGoAheadDropped",
                   {"a\xff\xf1"
                    "b\xff\xf9"
                    "c"s},
                   "abc",
                   ""},
        // An IAC SB never closed: the next command ends it and is read.
        EscapeCase{"unterminatedSubnegotiation",
                   {"\xff\xfa\x2c\x01\x00\xff\xfb\x18"
                    "z"s},
                   "z",
                   "\xff\xfe\x18"s},
        EscapeCase{"overlongSubnegotiationCut",
                   {"\xff\xfa\x2c\x02\x06"s + std::string(500, 'q') +
                    "\xff\xf0"
                    "ok"s},
                   "ok",
                   sub(102, "\x06")}));

TEST(Rfc2217Server, DataToTheClientHasItsIacDoubled) {
  Port p;
  // The text already there shows that toClient appends to the buffer rather than replacing it.
  std::string wire = "head:";
  p.server.toClient(
      "a\xff\xff"
      "b"s,
      wire);
  EXPECT_EQ(wire,
            "head:a\xff\xff\xff\xff"
            "b"s);
}

TEST(Rfc2217Server, ANewClientStartsCleanAfterOneThatLeftMidSubnegotiation) {
  Port p;
  p.server.start();
  // The client leaves inside a subnegotiation for command 11, with no IAC SE. If start kept that
  // state, "hello" would be swallowed as part of its value instead of reaching data.
  p.client(kWillComPort + "\xff\xfa\x2c\x0b"s);
  p.replyNow();
  p.server.start();
  p.client("hello");
  EXPECT_EQ(p.data, "hello");
  EXPECT_FALSE(p.server.comPort()) << "the next client negotiates again";
  EXPECT_EQ(p.replyNow(), "");
}

TEST(Rfc2217Server, GarbageNeverGrowsTheAnswersBeyondTheInput) {
  Port p;
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  std::mt19937 random(2217);
  for (int round = 0; round < 200; ++round) {
    // Each round is a new client, which also drops whatever command the last round left half read.
    p.server.start();
    std::string bytes(256, '\0');
    // Mostly command bytes, so that verbs and subnegotiations are hit.
    for (char& c : bytes) c = char(random() % 3 == 0 ? 0xff : 0xf0 + random() % 16);
    p.client(bytes);
    // An answer is at most a verb per verb, or a short subnegotiation per one
    // received, whose smallest form is six bytes.
    EXPECT_LE(p.replyNow().size(), bytes.size() * 4);
  }
  // The rounds never empty data, so it is cleared before the last check; start then makes the
  // plain text be read as data whatever state the garbage ended in.
  p.data.clear();
  p.server.start();
  p.client("still reading");
  EXPECT_EQ(p.data, "still reading");
}

}  // namespace
}  // namespace nodus
