// The AX.25 codec: the bytes of a frame as the protocol lays them out, every
// frame type back and forth, what is refused as malformed, the call syntax
// and the monitor line.
#include "tnc/ax25/ax25_frame.h"

#include <gtest/gtest.h>

#include <string>

namespace nodus::test {
namespace {

// Only for valid calls, as an empty result is dereferenced unchecked; bad ones go to parseCall
// directly.
Ax25Address call(const char* text) { return *parseCall(text); }

// Takes ints so that values above 0x7F need no cast, and keeps zero bytes, which a C string would
// end at.
std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

TEST(Ax25Frame, UiFrameHasTheShiftedAddressesCBitsAndExtensionBit) {
  Ax25Frame f;
  f.dest = call("CQ");
  f.source = call("IW2AAA-3");
  f.type = Ax25Type::UI;
  f.info = "hi";
  // Each character is shifted left by one, so C, 0x43, becomes 0x86 and a padding blank 0x40. The
  // last byte of an address is 0x60 plus the SSID shifted: for SSID 3 that is 0x66, and the
  // extension bit of the last address makes it 0x67. CQ carries 0x80 as well, the C bit of a
  // command.
  EXPECT_EQ(encodeAx25(f), bytes({0x86, 0xA2, 0x40, 0x40, 0x40, 0x40, 0xE0,  // CQ, C bit set
                                  0x92, 0xAE, 0x64, 0x82, 0x82, 0x82, 0x67,  // IW2AAA-3, last
                                  0x03, 0xF0, 'h', 'i'}));
}

TEST(Ax25Frame, EveryFrameTypeSurvivesEncodeAndDecode) {
  struct Case {
    Ax25Type type;
    bool command, pf;
    int ns, nr;
    std::string info;
    int control;  // the control byte on the air
  };
  const Case cases[] = {
      {Ax25Type::I, true, true, 5, 3, "data", 0x7A},     {Ax25Type::RR, false, true, 0, 6, "", 0xD1},
      {Ax25Type::RNR, false, false, 0, 2, "", 0x45},     {Ax25Type::REJ, true, false, 0, 7, "", 0xE9},
      {Ax25Type::SABM, true, true, 0, 0, "", 0x3F},      {Ax25Type::UA, false, true, 0, 0, "", 0x73},
      {Ax25Type::DISC, true, true, 0, 0, "", 0x53},      {Ax25Type::DM, false, false, 0, 0, "", 0x0F},
      {Ax25Type::FRMR, false, false, 0, 0, "abc", 0x87}, {Ax25Type::UI, true, false, 0, 0, "beacon", 0x03},
      {Ax25Type::SABME, true, true, 0, 0, "", 0x7F},     {Ax25Type::SREJ, false, true, 0, 4, "", 0x9D},
      {Ax25Type::XID, true, false, 0, 0, "\x82\x80", 0xAF},
  };
  for (const Case& c : cases) {
    Ax25Frame f;
    f.dest = call("IK0BBB-15");
    f.source = call("IW2AAA");
    f.digis = {call("RELAY"), call("WIDE2-2")};
    // Only the first digipeater has repeated the frame, so the flag must come back for each
    // address by itself.
    f.digis[0].flag = true;
    f.type = c.type;
    f.command = c.command;
    f.pf = c.pf;
    f.ns = c.ns;
    f.nr = c.nr;
    f.info = c.info;
    const std::string wire = encodeAx25(f);
    // Two digipeaters make four addresses of seven bytes, so the control byte is at index 28.
    EXPECT_EQ(uint8_t(wire[28]), c.control) << int(c.type);
    Ax25Frame g;
    ASSERT_EQ(decodeAx25(wire, g), Ax25Error::none) << int(c.type);
    EXPECT_EQ(g.type, c.type);
    EXPECT_EQ(g.command, c.command);
    EXPECT_EQ(g.pf, c.pf);
    EXPECT_EQ(g.ns, c.ns);
    EXPECT_EQ(g.nr, c.nr);
    EXPECT_EQ(g.info, c.info);
    EXPECT_EQ(callText(g.dest), "IK0BBB-15");
    ASSERT_EQ(g.digis.size(), 2u);
    EXPECT_TRUE(g.digis[0].flag);
    EXPECT_FALSE(g.digis[1].flag);
    EXPECT_EQ(callText(g.digis[1]), "WIDE2-2");
  }
}

// Modulo 128: I and S frames carry N(S) or the S bits in a first byte and
// N(R) with P/F in a second, for the frames of a link that said so; U frames
// keep one byte.
TEST(Ax25Frame, ExtendedFramesHaveTwoControlBytesForTheirLinkAlone) {
  struct Case {
    Ax25Type type;
    bool pf;
    int ns, nr;
    std::string control;  // what follows the addresses, the PID included
  };
  // Both numbers are shifted left by one: N(S) 100 gives 0xC8, N(R) 77 gives 0x9A, and P/F is the
  // lowest bit of the second byte, so N(R) 127 with it set gives 0xFF.
  const Case cases[] = {
      {Ax25Type::I, false, 100, 77, bytes({0xC8, 0x9A, 0xF0})}, {Ax25Type::I, true, 127, 0, bytes({0xFE, 0x01, 0xF0})},
      {Ax25Type::RR, true, 0, 127, bytes({0x01, 0xFF})},         {Ax25Type::RNR, false, 0, 9, bytes({0x05, 0x12})},
      {Ax25Type::REJ, false, 0, 64, bytes({0x09, 0x80})},        {Ax25Type::SREJ, true, 0, 3, bytes({0x0D, 0x07})},
      {Ax25Type::UA, true, 0, 0, bytes({0x73})},
  };
  // The bytes do not say which modulo they use, so the decoder asks this of each frame by its
  // addresses.
  const auto ours = [](const Ax25Frame& a) { return callText(a.source) == "IW2AAA"; };
  for (const Case& c : cases) {
    Ax25Frame f;
    f.dest = call("IK0BBB");
    f.source = call("IW2AAA");
    f.type = c.type;
    f.extended = true;
    f.pf = c.pf;
    f.ns = c.ns;
    f.nr = c.nr;
    const std::string wire = encodeAx25(f);
    EXPECT_EQ(wire.substr(14), c.control) << int(c.type);
    Ax25Frame g;
    ASSERT_EQ(decodeAx25(wire, g, ours), Ax25Error::none) << int(c.type);
    EXPECT_EQ(g.type, c.type);
    // UA has a single control byte on an extended link too, so it is not read back as extended.
    EXPECT_EQ(g.extended, c.type != Ax25Type::UA);
    EXPECT_EQ(g.pf, c.pf);
    EXPECT_EQ(g.ns, c.ns);
    EXPECT_EQ(g.nr, c.nr);
    // Another link's frame is read modulo 8.
    std::string other = wire;
    // Byte 7 is the first letter of the source, so IW2AAA becomes XW2AAA, a link that ours() does
    // not claim.
    other[7] = char('X' << 1);
    if (c.type == Ax25Type::I) {
      ASSERT_EQ(decodeAx25(other, g, ours), Ax25Error::none);
      EXPECT_FALSE(g.extended);
    }
  }
  Ax25Frame f;
  f.dest = call("IK0BBB");
  f.source = call("IW2AAA");
  f.type = Ax25Type::RR;
  const std::string head = encodeAx25(f).substr(0, 14);
  EXPECT_EQ(decodeAx25(head + bytes({0x01}), f, ours), Ax25Error::tooShort);
  // The 0x20 would be part of N(R) in a modulo 8 frame, but the first byte of an extended S frame
  // has no place for it.
  EXPECT_EQ(decodeAx25(head + bytes({0x21, 0x00}), f, ours), Ax25Error::badControl);  // bits where none go
  EXPECT_EQ(decodeAx25(head + bytes({0x00, 0x00}), f, ours), Ax25Error::tooShort);    // I frame, no PID
}

TEST(Ax25Frame, MalformedFramesAreRefusedWithTheirReason) {
  Ax25Frame base;
  base.dest = call("IK0BBB");
  base.source = call("IW2AAA");
  base.type = Ax25Type::I;
  base.info = "x";
  // The good frame is 17 bytes: two addresses, control, PID and one byte of information. Each bad
  // one differs from it in one respect.
  const std::string good = encodeAx25(base);
  std::string lower = good;
  lower[0] = char('a' << 1);
  std::string gap = good;
  gap[1] = char(' ' << 1);  // a blank inside the call
  std::string noEnd = good;
  // Without the extension bit the decoder goes on looking for a third address and finds only three
  // bytes.
  noEnd[13] = char(uint8_t(noEnd[13]) & ~1);  // no last address
  std::string nineDigis = good.substr(0, 14);
  nineDigis[13] = char(uint8_t(nineDigis[13]) & ~1);
  for (int i = 0; i < 9; ++i) {
    Ax25Frame d;
    d.dest = call("DIGI");
    std::string a = encodeAx25(d).substr(0, 7);
    // Clears the top bit and the extension bit, then sets the latter on the ninth address alone,
    // so the list is well ended and only its length, one over the eight allowed, is wrong.
    a[6] = char((uint8_t(a[6]) & 0x7E) | (i == 8 ? 1 : 0));
    nineDigis += a;
  }
  nineDigis += bytes({0x03, 0xF0});
  std::string badU = good.substr(0, 14) + bytes({0x27});
  std::string rrWithInfo = good.substr(0, 14) + bytes({0x01, 'x'});
  // With the "x" already there this is one byte over the limit.
  std::string huge = good + std::string(kAx25MaxInfo, 'y');
  std::string iWithoutPid = good.substr(0, 15);
  struct Case {
    std::string wire;
    Ax25Error why;
  };
  const Case cases[] = {
      {"", Ax25Error::tooShort},
      {good.substr(0, 10), Ax25Error::tooShort},
      {good.substr(0, 14), Ax25Error::tooShort},
      {iWithoutPid, Ax25Error::tooShort},
      {lower, Ax25Error::badAddress},
      {gap, Ax25Error::badAddress},
      {noEnd, Ax25Error::tooShort},
      {nineDigis, Ax25Error::badAddress},
      {badU, Ax25Error::badControl},
      {rrWithInfo, Ax25Error::tooLong},
      {huge, Ax25Error::tooLong},
  };
  for (const Case& c : cases) {
    Ax25Frame f;
    EXPECT_EQ(decodeAx25(c.wire, f), c.why) << c.wire.size();
  }
  Ax25Frame f;
  // The information is now exactly kAx25MaxInfo bytes long, the "x" included, which is still
  // allowed.
  EXPECT_EQ(decodeAx25(good + std::string(kAx25MaxInfo - 1, 'y'), f), Ax25Error::none);
}

TEST(Ax25Frame, CallsAreLettersAndDigitsWithAnSsidUpTo15) {
  EXPECT_EQ(callText(call("iw2abc")), "IW2ABC");
  // An SSID of 0 is the same as none and is not shown.
  EXPECT_EQ(callText(call("IW2ABC-0")), "IW2ABC");
  EXPECT_EQ(call("IW2ABC-15").ssid, 15);
  // Seven characters, an SSID of 16, a dash with nothing after it, and a blank or slash inside the
  // call each have to fail.
  for (const char* bad : {"", "-1", "IW2ABCD", "IW2ABC-16", "IW2ABC-", "IW2 AB", "IW2AB-1x", "IW/2"})
    EXPECT_FALSE(parseCall(bad).has_value()) << bad;
}

TEST(Ax25Frame, MonitorLineShowsPathStarControlAndText) {
  Ax25Frame f;
  f.dest = call("IK0BBB");
  f.source = call("IW2AAA-1");
  f.digis = {call("RELAY"), call("WIDE")};
  f.digis[0].flag = true;
  f.type = Ax25Type::I;
  f.ns = 2;
  f.nr = 5;
  f.pf = true;
  f.info = "ciao";
  // The star marks a digipeater that has repeated the frame, and P stands for the P/F bit of a
  // command.
  EXPECT_EQ(monitorLine(f), "IW2AAA-1>IK0BBB,RELAY*,WIDE <I S2 R5 P>:ciao");
  f.digis.clear();
  f.type = Ax25Type::RR;
  f.command = false;
  // N(S) is still 2 in the frame, but an RR has none, so only R5 is shown; the same P/F bit reads
  // F because this is a response.
  EXPECT_EQ(monitorLine(f), "IW2AAA-1>IK0BBB <RR R5 F>:");
  f.type = Ax25Type::SABM;
  f.command = true;
  // A SABM shows neither number, though both are still set.
  EXPECT_EQ(monitorLine(f), "IW2AAA-1>IK0BBB <SABM P>:");
}

}  // namespace
}  // namespace nodus::test
