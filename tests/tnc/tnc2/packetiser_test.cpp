// Bytes gathered into packets: full at PACLEN, due a moment after the last
// byte (not the first), taken whole or in part.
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

}  // namespace
}  // namespace nodus::test
