// Bytes gathered into packets: full at PACLEN, due a moment after the last
// byte (not the first), taken whole or in part; timed from the first byte
// or the last as PACTIME EVERY and AFTER have it.
#include "tnc/tnc2/packetiser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace nodus::test {
namespace {

TEST(Packetiser, APacketIsFullAtPaclenOrDueAMomentAfterTheLastByte) {
  Packetiser p;
  EXPECT_TRUE(std::isinf(p.due()));
  EXPECT_FALSE(p.add('a', 3, 1.0));
  EXPECT_FALSE(p.add('b', 3, 1.02));
  EXPECT_DOUBLE_EQ(p.due(), 1.02 + Packetiser::kGather) << "counted from the last byte";
  EXPECT_TRUE(p.add('c', 3, 1.03));
  EXPECT_TRUE(p.add('d', 3, 1.04)) << "still full beyond PACLEN";
  EXPECT_EQ(p.take(3), "abc");
  EXPECT_EQ(p.size(), 1u);
  EXPECT_EQ(p.take(), "d");
  EXPECT_TRUE(p.empty());
  EXPECT_TRUE(std::isinf(p.due()));
}

// PACTIME EVERY counts from the packet's first byte, AFTER from its last;
// a packet emptied by editing starts its count again with its next byte.
TEST(Packetiser, AWaitCountsFromTheFirstByteOrTheLast) {
  Packetiser p;
  p.add('a', 100, 10.0);
  p.add('b', 100, 10.5);
  EXPECT_DOUBLE_EQ(p.due(2.0, true), 12.0);
  EXPECT_DOUBLE_EQ(p.due(2.0, false), 12.5);
  p.bytes().clear();  // CANLINE
  EXPECT_TRUE(std::isinf(p.due(2.0, true)));
  p.add('c', 100, 20.0);
  EXPECT_DOUBLE_EQ(p.due(2.0, true), 22.0) << "the first byte after the line was emptied";
  p.bytes().pop_back();  // a backspace moves no time
  p.add('d', 100, 21.0);
  EXPECT_DOUBLE_EQ(p.due(2.0, true), 23.0);
  EXPECT_EQ(p.take(), "d");
}

}  // namespace
}  // namespace nodus::test
