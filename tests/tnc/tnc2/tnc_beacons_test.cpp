// The beacon and identification timers alone: BEACON EVERY at once and then
// every n x 10 s, AFTER once the channel has been quiet that long, HID's
// identification 9.5 minutes apart while digipeating, and each of them when
// the setting changes part-way.
#include "tnc/tnc2/tnc_beacons.h"

#include <gtest/gtest.h>

#include <limits>

namespace nodus::test {
namespace {

constexpr double kNever = std::numeric_limits<double>::infinity();
const EveryAfter kEvery6{false, 6}, kAfter3{true, 3};

// Sends whatever is due up to `until`, as the TNC's timer does; the times sent.
std::vector<double> run(TncBeacons& b, const EveryAfter& s, double until) {
  std::vector<double> sent;
  for (double t = b.beaconDue(s); t <= until; t = b.beaconDue(s)) {
    sent.push_back(t);
    b.beaconSent(s, t);
  }
  return sent;
}

TEST(TncBeaconsTest, EveryGoesAtOnceThenEveryNTimesTenSeconds) {
  TncBeacons b;
  b.radioUp(5);
  b.beaconChanged(12);
  EXPECT_EQ(run(b, kEvery6, 200), (std::vector<double>{12, 72, 132, 192}));
  // Traffic on the channel moves nothing.
  b.heard(200);
  EXPECT_EQ(b.beaconDue(kEvery6), 252);
}

// Held back (no text, the radio away), it goes once when it may, and the
// count starts again from there instead of catching up.
TEST(TncBeaconsTest, ABeaconHeldBackGoesOnceNotOncePerIntervalMissed) {
  TncBeacons b;
  b.beaconChanged(0);
  b.beaconSent(kEvery6, 0);
  b.beaconSent(kEvery6, 250);
  EXPECT_EQ(b.beaconDue(kEvery6), 310);
  // The radio back after the beacon was due: at once, then on from there.
  TncBeacons away;
  away.beaconChanged(0);
  away.beaconSent(kEvery6, 0);
  away.radioUp(100);
  EXPECT_EQ(away.beaconDue(kEvery6), 100);
  away.radioUp(100);
  away.beaconSent(kEvery6, 100);
  EXPECT_EQ(away.beaconDue(kEvery6), 160);
}

TEST(TncBeaconsTest, AfterGoesOnceTheChannelHasBeenQuietThatLong) {
  TncBeacons b;
  b.radioUp(0);
  EXPECT_EQ(b.beaconDue(kAfter3), 30);
  b.heard(20);
  EXPECT_EQ(b.beaconDue(kAfter3), 50) << "a station heard starts the count again";
  b.beaconSent(kAfter3, 50);
  EXPECT_EQ(b.beaconDue(kAfter3), kNever) << "once only until the channel is busy again";
  b.heard(400);
  EXPECT_EQ(b.beaconDue(kAfter3), 430);
}

TEST(TncBeaconsTest, ASettingChangedPartWayStartsAfresh) {
  TncBeacons b;
  b.radioUp(0);
  b.beaconChanged(0);
  EXPECT_EQ(run(b, kEvery6, 100), (std::vector<double>{0, 60}));
  // EVERY 6 to EVERY 3 at 100: at once, then every 30 s.
  const EveryAfter every3{false, 3};
  b.beaconChanged(100);
  EXPECT_EQ(run(b, every3, 170), (std::vector<double>{100, 130, 160}));
  // To AFTER 3 at 175: counts as if the channel had just been busy.
  b.beaconChanged(175);
  EXPECT_EQ(run(b, kAfter3, 1000), (std::vector<double>{205}));
  // Set again after it went: it may go again, 30 s on.
  b.beaconChanged(300);
  EXPECT_EQ(b.beaconDue(kAfter3), 330);
  // Off: never.
  EXPECT_EQ(b.beaconDue({false, 0}), kNever);
  EXPECT_EQ(b.beaconDue({true, 0}), kNever);
  // RESET sends EVERY's at once and leaves AFTER's count as it was.
  b.beaconSent(kEvery6, 300);
  b.reset(320);
  EXPECT_EQ(b.beaconDue(kEvery6), 320);
  EXPECT_EQ(b.beaconDue(kAfter3), 330);
}

TEST(TncBeaconsTest, TheIdentificationGoesEveryNineAndAHalfMinutesWhileDigipeating) {
  TncBeacons b;
  EXPECT_EQ(b.idDue(), kNever) << "nothing repeated, nothing to identify";
  // The first frame repeated, with no identification in the last 9.5
  // minutes: at once.
  b.digipeated(1000);
  EXPECT_EQ(b.idDue(), 1000);
  b.idSent(1000);
  EXPECT_EQ(b.idDue(), kNever);
  // Repeated again soon after: 9.5 minutes after the last, not at each frame.
  b.digipeated(1010);
  b.digipeated(1200);
  EXPECT_EQ(b.idDue(), 1000 + TncBeacons::kIdInterval);
  b.idSent(1570);
  // Nothing repeated since: none.
  EXPECT_EQ(b.idDue(), kNever);
  // A frame repeated long after: at once.
  b.digipeated(5000);
  EXPECT_EQ(b.idDue(), 5000);
  // The ID command sent one meanwhile: the interval counts from it.
  b.idSent(4990);
  b.digipeated(5001);
  EXPECT_EQ(b.idDue(), 4990 + TncBeacons::kIdInterval);
}

}  // namespace
}  // namespace nodus::test
