// The AGWPE frame codec: frames to bytes and back, byte for byte against
// frames as Direwolf sends them, and a stream cut anywhere.
#include "tnc/agw_codec.h"

#include <gtest/gtest.h>

#include <string>

#include "tnc/agw_radio.h"

namespace nodus::test {
namespace {

using namespace std::string_literals;

// A header as the wire holds it: port, kind, PID, the calls, the length.
std::string header(char port, char kind, char pid, const std::string& from, const std::string& to,
                   uint32_t length) {
  // Starting from a std::string makes each + append a byte. The kind lands at offset 4, the PID at
  // 6, the calls at 8 and 18 and the length at 28; with the last four bytes the header is 36 long.
  std::string h = std::string(1, port) + "\0\0\0"s + kind + '\0' + pid + '\0';
  // Each call fills ten bytes, padded with NULs, so it may not be longer than that here.
  h += from + std::string(10 - from.size(), '\0');
  h += to + std::string(10 - to.size(), '\0');
  // The length goes low byte first: 300, or 0x12C, becomes 2C 01 00 00.
  for (int i = 0; i < 4; ++i) h += char((length >> (8 * i)) & 0xFF);
  return h + "\0\0\0\0"s;
}

TEST(AgwCodec, EncodesAndDecodesTheFramesOfTheProtocol) {
  struct Case {
    const char* what;
    AgwFrame frame;
    std::string wire;
  };
  // The lengths are written out by hand and count the closing NUL: the connected text is 30
  // characters, a CR and a NUL, hence 32.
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
  for (const Case& c : cases) {
    EXPECT_EQ(encodeAgw(c.frame), c.wire) << c.what;
    const AgwDecoded d = decodeAgw(c.wire);
    ASSERT_EQ(d.frames.size(), 1u) << c.what;
    EXPECT_EQ(d.frames[0], c.frame) << c.what;
    // Every byte must be used up, or a stream would start its next frame in the wrong place.
    EXPECT_EQ(d.used, c.wire.size()) << c.what;
    EXPECT_FALSE(d.broken) << c.what;
  }
}

TEST(AgwCodec, TakesOnlyWholeFramesWhereverTheStreamIsCut) {
  const AgwFrame a{0, 'D', 0xF0, "N0B", "IK0ABC", std::string(300, 'x')};
  const AgwFrame b{0, 'd', 0, "N0B", "IK0ABC", "*** DISCONNECTED From Station N0B\r\0"s};
  const std::string wire = encodeAgw(a) + encodeAgw(b);
  // Both ends are included, so a first part that is empty and one that holds everything are tried
  // too.
  for (size_t cut = 0; cut <= wire.size(); ++cut) {
    std::vector<AgwFrame> got;
    AgwDecoded first = decodeAgw(wire.substr(0, cut));
    got = first.frames;
    // The caller keeps what was not used and puts the new bytes behind it. Cut at 100, inside the
    // first frame of 336 bytes, nothing is used; cut at 346, the first frame is used and ten bytes
    // of the next are held.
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
  const AgwDecoded d = decodeAgw(encodeAgw({0, 'X', 0, "ABCDEFGHIJKL", "", ""}));
  ASSERT_EQ(d.frames.size(), 1u);
  EXPECT_EQ(d.frames[0].from, "ABCDEFGHI");  // a NUL always ends the field
  // Only the header is given: its length alone must break the stream, without waiting for data
  // that would be too much to hold.
  const std::string huge = header(0, 'D', 0, "A", "B", uint32_t(kAgwMaxData + 1));
  EXPECT_TRUE(decodeAgw(huge).broken);
  // Low byte first again: 0x10 + 0x02 * 256 is 0x210. Fewer than four bytes are no number and give
  // -1.
  EXPECT_EQ(agwNumber("\x10\x02\0\0"s), 0x210);
  EXPECT_EQ(agwNumber("\x10"), -1);
}

TEST(AgwUrl, ReadsHostPortAndRadioPort) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port, radioPort;
  };
  // Without a port 8000 is taken, and without a path radio port 0. A port runs from 1 to 65535 and
  // a radio port from 0 to 255; a colon or slash with nothing after it is refused. The brackets
  // around an IPv6 address are needed but not returned.
  const Case cases[] = {
      {"agw://127.0.0.1", true, "127.0.0.1", 8000, 0},
      {"agw://localhost:8010", true, "localhost", 8010, 0},
      {"agw://localhost:8010/2", true, "localhost", 8010, 2},
      {"agw://pi.local/1", true, "pi.local", 8000, 1},
      {"agw://[::1]:8001/0", true, "::1", 8001, 0},
      {"agw://[::1]", true, "::1", 8000, 0},
      {"agw://", false, "", 0, 0},
      {"agw://host:", false, "", 0, 0},
      {"agw://host:0", false, "", 0, 0},
      {"agw://host:65536", false, "", 0, 0},
      {"agw://host/", false, "", 0, 0},
      {"agw://host/256", false, "", 0, 0},
      {"agw://host/x", false, "", 0, 0},
      {"agw://[::1", false, "", 0, 0},
      {"agw://[::1]x", false, "", 0, 0},
      {"agw:host", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    std::string host;
    int port = -1, radioPort = -1;
    ASSERT_EQ(parseAgwUrl(c.url, host, port, radioPort), c.ok) << c.url;
    // A refused URL promises nothing about the values it leaves behind, so they are not looked at.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(radioPort, c.radioPort) << c.url;
  }
}

}  // namespace
}  // namespace nodus::test
