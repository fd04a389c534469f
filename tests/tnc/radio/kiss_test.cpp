// KISS framing: escapes both ways, frames cut anywhere in the byte stream,
// the port nibble, and what is dropped instead of passed on.
#include "tnc/radio/kiss.h"

#include <gtest/gtest.h>

#include <string>

namespace nodus::test {
namespace {

TEST(Kiss, EncodeEscapesFendAndFescAndPutsPortAndCommandFirst) {
  EXPECT_EQ(kissEncode(0, kiss::kData,
                       std::string("A\xC0"
                                   "B\xDB"
                                   "C",
                                   5)),
            std::string("\xC0\x00"
                        "A\xDB\xDC"
                        "B\xDB\xDD"
                        "C\xC0",
                        10));
  EXPECT_EQ(kissEncode(3, kiss::kTxDelay, "\x1E"), std::string("\xC0\x31\x1E\xC0", 4));
}

// Ports 12 to 15 put FEND or FESC in the type byte: it must be escaped, or
// the TNC sees an empty frame and a stray command.
TEST(Kiss, TypeBytesOfTheHighPortsAreEscapedAndDecodeBack) {
  EXPECT_EQ(kissEncode(12, kiss::kData, "x"), std::string("\xC0\xDB\xDCx\xC0", 5));
  EXPECT_EQ(kissEncode(13, 0x0B, "x"), std::string("\xC0\xDB\xDDx\xC0", 5));  // FESC
  for (int port = 0; port < 16; ++port) {
    KissDecoder d;
    const std::vector<KissFrame> frames = d.feed(kissEncode(port, kiss::kData, "payload"));
    ASSERT_EQ(frames.size(), 1u) << port;
    EXPECT_EQ(frames[0].port, port);
    EXPECT_EQ(frames[0].command, kiss::kData) << port;
    EXPECT_EQ(frames[0].payload, "payload") << port;
  }
}

TEST(Kiss, DecoderRebuildsFramesCutAtEveryByte) {
  const std::string payload("\xC0\xDB\x00 data \xDC\xDD", 12);
  const std::string wire = kissEncode(2, kiss::kData, payload) + kissEncode(0, kiss::kData, "second");
  KissDecoder d;
  std::vector<KissFrame> frames;
  for (char c : wire)
    for (KissFrame& f : d.feed(std::string(1, c))) frames.push_back(f);
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0].port, 2);
  EXPECT_EQ(frames[0].command, kiss::kData);
  EXPECT_EQ(frames[0].payload, payload);
  EXPECT_EQ(frames[1].port, 0);
  EXPECT_EQ(frames[1].payload, "second");
  EXPECT_EQ(d.dropped(), 0u);
}

TEST(Kiss, NoiseEmptyFramesBadEscapesAndOversizeFramesYieldNothing) {
  KissDecoder d;
  // Noise before the first FEND, then empty frames, then a frame broken by
  // an escape that is none, then a good one.
  auto frames =
      d.feed(std::string("noise\xC0\xC0\xC0\x00"
                         "a\xDB"
                         "Xb\xC0\x00ok\xC0",
                         18));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, "ok");
  EXPECT_EQ(d.dropped(), 1u);
  // Far beyond any frame of ours: dropped, and the next frame is whole.
  frames = d.feed("\xC0" + std::string(1, '\0') + std::string(5000, 'x') + "\xC0");
  EXPECT_TRUE(frames.empty());
  EXPECT_EQ(d.dropped(), 2u);
  frames = d.feed(std::string("\x00next\xC0", 6));
  ASSERT_EQ(frames.size(), 1u);
  EXPECT_EQ(frames[0].payload, "next");
}

}  // namespace
}  // namespace nodus::test
