// The packet layer on its own: the header and resume packets byte for byte,
// the three header forms, the length byte and the middle-of-file rule.
#include "base/failure.h"
#include "core/core.h"
#include "fixture.h"
#include "yapp/yapp.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

using Packets = NodusTest;

// The size field is blank-padded to eight characters, so the length byte is the name plus 10: 5 +
// NUL + 8 + NUL gives 15 for A.TXT. The literals are split after the length byte because a hex
// escape would swallow the A, and carry explicit lengths because they contain NULs.
TEST_F(Packets, HeaderPacketLayout) {
  EXPECT_EQ(buildHeaderPacket("A.TXT", " 1234"), std::string("\x01\x0f"
                                                             "A.TXT\0    1234\0",
                                                             17));
  // A 7-character name and size 5: length byte 17, seven blanks and the 5.
  EXPECT_EQ(buildHeaderPacket("ABCDEFG", " 5"), std::string("\x01\x11"
                                                            "ABCDEFG\0       5\0",
                                                            19));
  // Seven digits and the leading blank fill the field exactly, so this is the largest size without
  // extra padding to spare.
  EXPECT_EQ(buildHeaderPacket("A", " 9999999"), std::string("\x01\x0b"
                                                            "A\0 9999999\0",
                                                            13));
}

// Unlimited, this data part would be 300 + 1 + 8 + 1 = 310 bytes, which wraps to 54 in one byte.
// It is cut to 255 instead, and the packet is 2 + 255 = 257 bytes.
TEST_F(Packets, OverlongNameStillGivesAValidLengthByte) {
  std::string packet = buildHeaderPacket(std::string(300, 'N'), " 1");
  EXPECT_EQ(uint8_t(packet[1]), 255);
  EXPECT_EQ(packet.size(), 257u);
}

// Unlike the header, the number is not padded, so the length byte follows its digits: R, NUL,
// blank, four digits and NUL make 8 for 1024, and 7 for 744.
TEST_F(Packets, ResumePacketLayout) {
  EXPECT_EQ(buildResumePacket(1024), std::string("\x15\x08R\0 1024\0", 10));
  EXPECT_EQ(buildResumePacket(744), std::string("\x15\x07R\0 744\0", 9));
}

struct Parse {
  std::string data;
  // When false, name and size below are not compared.
  bool usable;
  std::string name;
  int32_t size;
};

TEST_F(Packets, HeaderForms) {
  const Parse cases[] = {
      {std::string("NAME.TXT\0   12345\0", 18), true, "NAME.TXT", 12345},
      {std::string("NAME.TXT\0"
                   "12345\0"
                   "20261222\0",
                   24),
       true, "NAME.TXT", 12345},
      {std::string("NAME.TXT 12345\0", 15), true, "NAME.TXT", 12345},
      {std::string("NAME.TXT\0", 9), false, "", 0},
      {"NAME.TXT 12345", false, "", 0},
      {std::string("NAME.TXT\0\0", 10), false, "", 0},
      {std::string("NAME.TXT\0x1\0", 12), false, "", 0},
  };
  // The refused forms lack a closing NUL, lack a size, or have a size that does not start as a
  // decimal number, such as x1.
  for (const auto& c : cases) {
    std::string name;
    int32_t size = 0;
    EXPECT_EQ(parseHeaderData(c.data, name, size), c.usable) << c.data;
    if (c.usable) {
      EXPECT_EQ(name, c.name);
      EXPECT_EQ(size, c.size);
    }
  }
}

TEST_F(Packets, LengthByteZeroMeansAFullBlock) {
  st.transferMode = 1;
  for (auto [lengthByte, length] : {std::pair{'\0', 256}, {'\xff', 255}, {'\x01', 1}}) {
    // Adding the length as a char keeps a zero byte, which a C string literal would drop.
    link.feed(std::string("\x02") + lengthByte);
    readPacketHeader(n);
    EXPECT_EQ(st.packetType, "\x02");
    EXPECT_EQ(st.packetLength, length);
  }
}

struct MiddleRule {
  int32_t position, fileLength, lengthByte;
  bool refused;
};

// The edges are one block wide: at 9744 of 10000 exactly 256 bytes remain and 200 is accepted as
// an ending, at 9743 there are 257 and it is refused. Position 256 still passes, 300 does not.
TEST_F(Packets, MiddleOfFileRule) {
  const MiddleRule cases[] = {
      {300, 10000, 200, true},   {300, 10000, 253, false}, {300, 10000, 0, false}, {256, 10000, 200, false},
      {9744, 10000, 200, false}, {9743, 10000, 200, true}, {0, 0, 2, false},
  };
  for (const auto& c : cases) {
    // A refused case leaves its cancel in the sent bytes and transferMode at 0, so both are set
    // afresh before the next case.
    link.takeSent();
    st.transferMode = 1;
    st.bytePosition = c.position;
    st.fileLength = c.fileLength;
    link.feed(std::string("\x02") + char(c.lengthByte));
    if (c.refused) {
      EXPECT_THROW(readPacketHeader(n), TransferAbandoned) << c.position;
      EXPECT_TRUE(onScreen(" *** Errore Yapp !!  Chr$( " + std::to_string(c.lengthByte) + " )"));
      EXPECT_EQ(link.sent.substr(link.sent.size() - 2), std::string("\x18\0", 2));
      EXPECT_EQ(st.transferMode, 0);
    } else {
      EXPECT_NO_THROW(readPacketHeader(n)) << c.position;
      EXPECT_EQ(link.sent, "");
    }
  }
}

// Position and size are those at which a data packet of length 5 would be refused, so the type
// must be looked at before the length.
TEST_F(Packets, CancelIsNoShortDataPacket) {
  st.transferMode = 1;
  st.bytePosition = 300;
  st.fileLength = 10000;
  link.feed("\x18\x05");
  EXPECT_NO_THROW(readPacketHeader(n));
  EXPECT_EQ(st.packetType, "\x18");
}

TEST_F(Packets, NoCarrierAtAPacketEndsTheTransfer) {
  st.transferMode = 1;
  link.dcdOn = false;
  link.feed(std::string("\x02\0", 2));
  EXPECT_THROW(readPacketHeader(n), TransferAbandoned);
  EXPECT_EQ(st.transferMode, 0);
  EXPECT_EQ(link.sent.substr(link.sent.size() - 2), std::string("\x18\0", 2));
}

// The length is set by hand because no header is read here. The same four-byte length serves both
// bodies.
TEST_F(Packets, BodyGoesToTheTextOrToTheFile) {
  st.transferMode = 1;
  st.packetLength = 4;
  link.feed(std::string("a\0b\xff", 4));
  readPacketBody(n);
  EXPECT_EQ(st.packetText, std::string("a\0b\xff", 4));

  st.fileName = "OUT.BIN";
  openTransferFile(n);
  st.bodyToFile = 1;
  st.fileLength = 6;
  // Writing starts at this offset in a new file, so two zero bytes precede wxyz and the position
  // ends at 2 + 4 = 6.
  st.bytePosition = 2;
  link.feed("wxyz");
  readPacketBody(n);
  EXPECT_EQ(st.bytePosition, 6);
  n.transferFile.close();
  EXPECT_EQ(readFile("OUT.BIN"), std::string("\0\0wxyz", 6));
}

}  // namespace
}  // namespace nodus::test
