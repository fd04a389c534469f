// The AGWPE frame codec: frames to bytes and back, byte for byte against
// frames as Direwolf sends them, and a stream cut anywhere.
#include "platform/link/agw_codec.h"

#include <gtest/gtest.h>

#include <string>

namespace nodus::test {
namespace {

using namespace std::string_literals;

// A header as the wire holds it: port, kind, PID, the calls, the length.
std::string header(char port, char kind, char pid, const std::string& from, const std::string& to,
                   uint32_t length) {
  // Port and three NULs, then kind, NUL, PID and NUL make 8 bytes; with two calls of 10, the
  // length and four closing NULs the header is 36. The s suffix matters, since a plain literal
  // would end at its first NUL. A call may have 10 characters at most here, as the padding size
  // would otherwise wrap around.
  std::string h = std::string(1, port) + "\0\0\0"s + kind + '\0' + pid + '\0';
  h += from + std::string(10 - from.size(), '\0');
  h += to + std::string(10 - to.size(), '\0');
  // The length goes lowest byte first: 300 is 0x12C and becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) h += char((length >> (8 * i)) & 0xFF);
  return h + "\0\0\0\0"s;
}

TEST(AgwCodec, EncodesAndDecodesTheFramesOfTheProtocol) {
  struct Case {
    const char* what;
    AgwFrame frame;
    std::string wire;
  };
  // A frame lists port, kind, PID, from, to and data. The length counts every data byte, including
  // the CR and NUL that end a message: the connected text has 30 characters, so its header says
  // 32.
  const Case cases[] = {
      {"version request", {0, 'R', 0, "", "", ""}, header(0, 'R', 0, "", "", 0)},
      {"register", {0, 'X', 0, "IK0ABC-1", "", ""}, header(0, 'X', 0, "IK0ABC-1", "", 0)},
      {"registered", {0, 'X', 0, "IK0ABC-1", "", "\x01"}, header(0, 'X', 0, "IK0ABC-1", "", 1) + "\x01"},
      {"data on port 2",
       {2, 'D', 0xF0, "IK0ABC", "N0B", "ciao\r"},
       header(2, 'D', char(0xF0), "IK0ABC", "N0B", 5) + "ciao\r"},
      {"connected",
       {0, 'C', 0, "N0B", "IK0ABC", "*** CONNECTED With Station N0B\r\0"s},
       header(0, 'C', 0, "N0B", "IK0ABC", 32) + "*** CONNECTED With Station N0B\r\0"s},
      {"outstanding frames",
       {0, 'Y', 0, "IK0ABC", "N0B", "\x51\0\0\0"s},
       header(0, 'Y', 0, "IK0ABC", "N0B", 4) + "\x51\0\0\0"s},
      {"binary data with NULs",
       {0, 'D', 0xF0, "A", "B", "\0\xff\0"s},
       header(0, 'D', char(0xF0), "A", "B", 3) + "\0\xff\0"s},
  };
  // Each case is checked in both directions, and used must cover the whole wire, so that a caller
  // dropping that many bytes is left with none.
  for (const Case& c : cases) {
    EXPECT_EQ(encodeAgw(c.frame), c.wire) << c.what;
    const AgwDecoded d = decodeAgw(c.wire);
    ASSERT_EQ(d.frames.size(), 1u) << c.what;
    EXPECT_EQ(d.frames[0], c.frame) << c.what;
    EXPECT_EQ(d.used, c.wire.size()) << c.what;
    EXPECT_FALSE(d.broken) << c.what;
  }
}

TEST(AgwCodec, TakesOnlyWholeFramesWhereverTheStreamIsCut) {
  const AgwFrame a{0, 'D', 0xF0, "N0B", "IK0ABC", std::string(300, 'x')};
  const AgwFrame b{0, 'd', 0, "N0B", "IK0ABC", "*** DISCONNECTED From Station N0B\r\0"s};
  const std::string wire = encodeAgw(a) + encodeAgw(b);
  // Both ends are included, so one of the two reads may be empty. The first frame takes 336 bytes:
  // a cut at 350 gives it at once with used at 336, and the 14 bytes of the second frame's header
  // wait for the rest.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    std::vector<AgwFrame> got;
    AgwDecoded first = decodeAgw(wire.substr(0, cut));
    got = first.frames;
    // The decoder keeps nothing between calls: the caller has to offer the bytes beyond used
    // again, together with what arrived since.
    std::string held = wire.substr(first.used);  // the unfinished rest and what follows
    AgwDecoded second = decodeAgw(held);
    got.insert(got.end(), second.frames.begin(), second.frames.end());
    held.erase(0, second.used);
    ASSERT_EQ(got.size(), 2u) << cut;
    EXPECT_EQ(got[0], a) << cut;
    EXPECT_EQ(got[1], b) << cut;
    EXPECT_TRUE(held.empty()) << cut;
  }
}

TEST(AgwCodec, CallsLongerThanTheFieldAreCutAndALengthNoServerSendsBreaksTheStream) {
  // The field has ten bytes and the last is kept for the NUL, so twelve letters come back as nine.
  const AgwDecoded d = decodeAgw(encodeAgw({0, 'X', 0, "ABCDEFGHIJKL", "", ""}));
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0].from, "ABCDEFGHI");  // a NUL always ends the field
  // Only the header is given, without any data, so the length alone must break the stream instead
  // of making the decoder wait for more.
  const std::string huge = header(0, 'D', 0, "A", "B", uint32_t(kAgwMaxData + 1));
  EXPECT_TRUE(decodeAgw(huge).broken);
  // Lowest byte first, 10 02 00 00 is 0x10 + 0x200. A text too short for the four bytes gives -1.
  EXPECT_EQ(agwNumber("\x10\x02\0\0"s), 0x210);
  EXPECT_EQ(agwNumber("\x10"), -1);
}

// A client's requests, as a server reads them in whatever pieces the socket
// gives: cut at every byte, and a byte at a time.
TEST(AgwReader, GivesTheSameFramesWhereverTheStreamIsCut) {
  // The mix covers a header without data, data long enough to be cut in many places, a port other
  // than 0 and NULs inside the data.
  const std::vector<AgwFrame> frames = {{0, 'X', 0, "IK0ABC-1", "", ""},
                                        {0, 'D', 0xF0, "IK0ABC", "N0B", std::string(300, 'x')},
                                        {1, 'm', 0, "", "", ""},
                                        {0, 'V', 0xF0, "IK0ABC", "CQ", "\x01WIDE1-1\0\0\0hi"s}};
  std::string wire;
  for (const AgwFrame& f : frames) wire += encodeAgw(f);
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    // Unlike decodeAgw, the reader keeps the unfinished bytes itself, so each cut needs a fresh
    // one.
    AgwReader reader;
    std::vector<AgwFrame> got;
    ASSERT_TRUE(reader.feed(std::string_view(wire).substr(0, cut), got));
    ASSERT_TRUE(reader.feed(std::string_view(wire).substr(cut), got));
    ASSERT_EQ(got, frames) << cut;
    EXPECT_EQ(reader.held(), 0u) << cut;
  }
  AgwReader reader;
  std::vector<AgwFrame> got;
  for (char c : wire) {
    ASSERT_TRUE(reader.feed(std::string_view(&c, 1), got));
    // No more than one unfinished frame may be held, and the largest here has 300 data bytes;
    // finished frames must leave the buffer as they are given out.
    EXPECT_LE(reader.held(), kAgwHeader + 300);
  }
  EXPECT_EQ(got, frames);
}

TEST(AgwReader, ALengthBeyondItsBoundLosesTheStreamBeforeAnyDataIsHeld) {
  AgwReader reader(2048);
  std::vector<AgwFrame> got;
  const std::string ok = encodeAgw({0, 'D', 0xF0, "A", "B", std::string(2048, 'y')});
  const std::string big = header(0, 'D', 0, "A", "B", 2049);
  // A length of 2048 is still within the bound and 2049 is not. The frame before the bad header is
  // delivered although feed returns false, while the good one at the end is not: once a length is
  // refused, nothing tells where the next frame starts.
  EXPECT_FALSE(reader.feed(ok + big + std::string(2049, 'z') + ok, got));
  EXPECT_TRUE(reader.broken());
  EXPECT_EQ(got.size(), 1u);
  EXPECT_EQ(reader.held(), 0u);
  // The broken state lasts: even a well-formed frame is refused afterwards and adds nothing to
  // got.
  EXPECT_FALSE(reader.feed(ok, got));
  EXPECT_EQ(got.size(), 1u);
}

}  // namespace
}  // namespace nodus::test
