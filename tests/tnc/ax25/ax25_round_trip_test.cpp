// The round-trip estimator: a table of samples in order, each with what T1,
// the turnaround and the TNC's speed must be after it, worked out by hand.
#include "tnc/ax25/ax25_round_trip.h"

#include <gtest/gtest.h>

namespace nodus::test {
namespace {

constexpr double kSlowest = 8.0 / 1200;  // taken until a long burst says otherwise

TEST(Ax25RoundTrip, ATableOfSamplesMovesT1TheTurnaroundAndTheSpeed) {
  struct Step {
    const char* what;
    double seconds, ahead;  // a sample; seconds < 0 is a T1 run out instead
    double t1, turnaround, airPerByte;
  };
  const Step steps[] = {
      {"a short frame answered in 0.4 s", 0.4, 0, 2.725, 1.3625, kSlowest},
      // 8000 bytes ahead answered after 8 s: 6.6375 s of it on the air.
      {"a long burst tells the speed at once", 8.0, 8000, 2.725, 1.3625, 6.6375 / 8000},
      // The 200 bytes ahead took 0.166 s on the air: not turnaround.
      {"a short burst, less its air time", 1.0, 200, 2.592891, 1.296445, 6.6375 / 8000},
      {"a second long burst is smoothed in", 5.0, 8000, 2.592891, 1.296445,
       (3 * 6.6375 / 8000 + 3.703555 / 8000) / 4},
      {"T1 run out: back to FRACK", -1, 0, 3.0, 1.296445, (3 * 6.6375 / 8000 + 3.703555 / 8000) / 4},
      {"a burst answered at once: the fastest speed", 0.0, 5000, 2.592891, 1.296445,
       (3 * (3 * 6.6375 / 8000 + 3.703555 / 8000) / 4 + 8.0 / 1e6) / 4},
  };
  Ax25RoundTrip rtt;
  rtt.reset(3.0);
  EXPECT_DOUBLE_EQ(rtt.t1(), 3.0);
  EXPECT_DOUBLE_EQ(rtt.turnaround(), 1.5);
  for (const Step& s : steps) {
    if (s.seconds < 0)
      rtt.backOff();
    else
      rtt.sample(s.seconds, s.ahead);
    EXPECT_NEAR(rtt.t1(), s.t1, 1e-5) << s.what;
    EXPECT_NEAR(rtt.turnaround(), s.turnaround, 1e-5) << s.what;
    EXPECT_NEAR(rtt.airPerByte(), s.airPerByte, 1e-9) << s.what;
  }
}

// T1 stays between a quarter and ten times FRACK, and a T1 run out grows it
// back to FRACK and no further.
TEST(Ax25RoundTrip, T1IsBoundedByFrackAndBacksOffToIt) {
  Ax25RoundTrip rtt;
  rtt.reset(4.0);
  for (int i = 0; i < 100; ++i) rtt.sample(0, 0);
  EXPECT_DOUBLE_EQ(rtt.t1(), 1.0);
  const double backedOff[] = {2.0, 4.0, 4.0};
  for (double t1 : backedOff) {
    rtt.backOff();
    EXPECT_DOUBLE_EQ(rtt.t1(), t1);
  }
  for (int i = 0; i < 100; ++i) rtt.sample(500, 0);
  EXPECT_DOUBLE_EQ(rtt.t1(), 40.0);
  // A new link starts from its own FRACK again.
  rtt.reset(2.0);
  EXPECT_DOUBLE_EQ(rtt.t1(), 2.0);
  EXPECT_DOUBLE_EQ(rtt.turnaround(), 1.0);
}

// What was handed to the TNC drains at the speed measured, and T1 runs from
// when it will have gone.
TEST(Ax25RoundTrip, TheBacklogDrainsAndDelaysT1) {
  Ax25RoundTrip rtt;
  rtt.reset(3.0);
  EXPECT_DOUBLE_EQ(rtt.handed(1000, 10.0), 1000);
  EXPECT_NEAR(rtt.backlog(11.0), 1000 - 1 / kSlowest, 1e-9);
  EXPECT_NEAR(rtt.handed(100, 11.0), 1100 - 1 / kSlowest, 1e-9);
  EXPECT_NEAR(rtt.t1From(11.0), 11.0 + 3.0 + (1100 - 1 / kSlowest) * kSlowest, 1e-9);
  EXPECT_DOUBLE_EQ(rtt.backlog(100.0), 0);
  EXPECT_DOUBLE_EQ(rtt.t1From(100.0), 103.0);
}

// The rate the operator gives (HBAUD) times a first burst until one is
// measured; a measured one stays, and no rate is taken as below 1200 bit/s.
TEST(Ax25RoundTrip, TheGivenRateTimesTheFirstBurstUntilOneIsMeasured) {
  struct Case {
    double given, perByte;
  };
  for (const Case k : {Case{9600, 8.0 / 9600}, Case{1200, kSlowest}, Case{300, kSlowest}}) {
    Ax25RoundTrip rtt;
    rtt.reset(3.0);
    rtt.assumeRate(k.given);
    EXPECT_DOUBLE_EQ(rtt.airPerByte(), k.perByte) << k.given;
    rtt.handed(4800, 0);
    EXPECT_NEAR(rtt.t1From(0), 3.0 + 4800 * k.perByte, 1e-9) << k.given;
  }
  Ax25RoundTrip measured;
  measured.reset(3.0);
  measured.sample(1.5 + 2000 * 8.0 / 4800, 2000);  // a long burst: 4800 bit/s
  measured.assumeRate(9600);
  EXPECT_NEAR(measured.airPerByte(), 8.0 / 4800, 1e-12);
}

}  // namespace
}  // namespace nodus::test
