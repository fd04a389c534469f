// The speed a link takes from the settings text.
#include <gtest/gtest.h>

#include "platform/link/serial_link.h"

namespace nodus::test {
namespace {

TEST(SerialSettingsTest, SpeedComesFromTheSettingsText) {
  EXPECT_EQ(speedFromSettings("com1:9600,n,8,1,cs2500"), 9600);
  EXPECT_EQ(speedFromSettings("com1:,n,8,1"), 0);
  EXPECT_EQ(speedFromSettings("com1:96x0,n,8,1"), 0);
}

}  // namespace
}  // namespace nodus::test
