// The rests of the waits on a clock that sleeps to the deadline, as the real
// one does: a wait rests once until its time or until what it waits for
// comes, not in steps.
#include <gtest/gtest.h>

#include <string>

#include "bbs/bbs.h"
#include "fixture.h"

namespace nodus::test {
namespace {

class Rests : public NodusTest {
 protected:
  Rests() { clock.step = WaitSet::kNever; }
};

TEST_F(Rests, APauseAcrossMidnightRestsOnceToItsEnd) {
  clock.start = DateTime{2026, 12, 31, 23, 59, 59};
  clock.t = 0.5;
  pause(n, 10);
  EXPECT_EQ(clock.rests, 1);
  EXPECT_EQ(clock.lastDeadline, 1.5);
  EXPECT_EQ(clock.t, 1.5);
  EXPECT_EQ(clock.now().hour, 0);
}

TEST_F(Rests, BytesThatArriveDuringAPauseWakeItWithoutEndingIt) {
  link.feedAt(0.3, "abc");
  pause(n, 10);
  EXPECT_EQ(clock.t, 1.0);
  // One rest to the bytes, one that ends at once for them, one to the end.
  EXPECT_EQ(clock.rests, 3);
  EXPECT_EQ(link.bytesWaiting(), 3);
}

TEST_F(Rests, TheBbsLineWaitSleepsUntilTheCarrierGoes) {
  st.bbsMode = 1;
  st.bbsDir = "C:\\";
  link.linesAt(30, true, false);
  bbsPrompt(n);
  // The disconnect began when DCD went off: its first Ctrl-C follows the
  // second of silence at once.
  const std::string sent = link.sent;
  const size_t etx = sent.find('\x03');
  ASSERT_NE(etx, std::string::npos) << sent;
  EXPECT_EQ(link.sentTimes[etx], 31.0);
  // The line wait rested once; the six pauses of the disconnect once each.
  EXPECT_EQ(clock.rests, 7);
  EXPECT_TRUE(onScreen(" Disconnetto..."));
}

TEST_F(Rests, TheLineWaitTakesAStationsLineWhenItComes) {
  st.bbsMode = 1;
  st.bbsDir = "C:\\";
  link.feedAt(45, "H\r");
  link.linesAt(50, true, false);
  bbsPrompt(n);
  EXPECT_NE(link.sent.find("B disconnette, H Help"), std::string::npos) << link.sent;
  EXPECT_EQ(link.sentTimes[link.sent.find("B disconnette")], 45.0);
}

}  // namespace
}  // namespace nodus::test
