// The disconnect sequence: its five bytes and their spacing on the test clock,
// link data kept for later, and the pause on the monotonic clock.
#include <gtest/gtest.h>

#include "bbs/bbs.h"
#include "fixture.h"

namespace nodus::test {
namespace {

using Disconnect = NodusTest;

TEST_F(Disconnect, SendsThreeCtrlCAndDWithTheirGuardTimes) {
  for (bool dcd : {true, false}) {
    link.takeSent();
    link.dcdOn = dcd;
    const double start = clock.t;
    link.feedAt(start + 1.2, "*** DISCONNECTED\r");
    disconnectLink(n);
    ASSERT_EQ(link.sent,
              "\x03\x03\x03"
              "d\r");
    // Gaps before each byte; a pause may end up to one millisecond late.
    const double gaps[] = {1.0, 0.4, 0.4, 2.4, 0};
    double previous = start;
    for (size_t i = 0; i < 5; ++i) {
      EXPECT_NEAR(link.sentTimes[i] - previous, gaps[i], 0.003) << i;
      previous = link.sentTimes[i];
    }
    EXPECT_EQ(st.outText, "d\r");
    EXPECT_EQ(link.bytesWaiting(), 17);  // the TNC's answer waits for the main loop
    while (link.bytesWaiting() > 0) link.readByte();
  }
  EXPECT_TRUE(onScreen(" Disconnetto...\n Disconnetto...\n"));
  EXPECT_FALSE(onScreen("DISCONNECTED"));
}

TEST_F(Disconnect, PauseLastsItsTenthsAndNoMore) {
  struct Case {
    int32_t tenths;
    double seconds;
  };
  for (const Case& c : {Case{0, 0}, Case{-3, 0}, Case{1, 0.1}, Case{10, 1.0}, Case{25, 2.5}}) {
    const double start = clock.t;
    pause(n, c.tenths);
    EXPECT_GE(clock.t - start, c.seconds - 1e-9) << c.tenths;
    EXPECT_LT(clock.t - start, c.seconds + 0.002) << c.tenths;
  }
}

TEST_F(Disconnect, PauseAcrossMidnightStillEndsAfterItsTenths) {
  clock.start = DateTime{2026, 12, 31, 23, 59, 59};
  clock.t = 0.5;
  pause(n, 10);
  EXPECT_GE(clock.t, 1.5 - 1e-9);
  EXPECT_LT(clock.t, 1.502);
  EXPECT_EQ(clock.now().hour, 0);
}

TEST_F(Disconnect, PauseReadsNoKey) {
  con.type("x");
  pause(n, 5);
  EXPECT_TRUE(con.keysLeft());
}

}  // namespace
}  // namespace nodus::test
