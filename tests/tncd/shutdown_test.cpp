// The end of nodus-tnc: the connection on the air ended as switching the
// TNC off ends it, the client's unsent bytes dropped and told, and a wait
// for the stations' answers that gives up in time.
#include "tncd/shutdown.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>

#include "helpers.h"
#include "test_platform.h"
#include "tnc/radio/sim_radio.h"
#include "tncd/serve.h"

namespace nodus::test {
namespace {

struct ShutdownTest : ::testing::Test {
  // Paced, so that what the client wrote waits in the TNC's input a while.
  ShutdownTest() : tnc(clock, std::make_unique<SimRadio>()) { tnc.open("com1:9600,n,8,1"); }
  void passes(TncService& service, int n) {
    for (int i = 0; i < n; ++i) {
      service.pass();
      clock.t += 0.05;
    }
  }
  TestClock clock;
  SoftwareTnc tnc;
};

TEST_F(ShutdownTest, TheEndHangsUpTheConnectionAndDropsWhatTheClientLeft) {
  TncService service(tnc, clock, std::nullopt, ServeLog{});
  ASSERT_TRUE(tnc.write("c ik0dem\r"));
  passes(service, 40);
  ASSERT_EQ(tnc.peers(), "IK0DEM");
  // Typed for the station and not yet taken off the TNC's input.
  ASSERT_TRUE(tnc.write("still to go"));
  ::testing::internal::CaptureStderr();
  service.end();
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(tnc.peers(), "");
  EXPECT_NE(log.find("nodus-tnc: ending: 11 bytes of the client's not sent\n"), std::string::npos) << log;
  EXPECT_NE(log.find("nodus-tnc: ending the connection with IK0DEM\n"), std::string::npos) << log;
  EXPECT_NE(log.find("disconnected from IK0DEM"), std::string::npos) << log;
  EXPECT_EQ(log.find("did not end in time"), std::string::npos) << log;
}

TEST_F(ShutdownTest, TheWaitEndsWhenItsConditionHoldsOrItsTimeIsUp) {
  const double start = clock.monotonicSeconds();
  int asked = 0;
  EXPECT_TRUE(awaitOnAir(tnc, clock, kHangUpWait, [&] { return ++asked >= 3; }));
  EXPECT_LT(clock.monotonicSeconds() - start, 1.0);
  const double again = clock.monotonicSeconds();
  EXPECT_FALSE(awaitOnAir(tnc, clock, 2.5, [] { return false; }));
  EXPECT_GE(micros(clock.monotonicSeconds() - again), micros(2.5));
  EXPECT_LT(clock.monotonicSeconds() - again, 3.5);
}

}  // namespace
}  // namespace nodus::test
