// The byte pump of a served port, on the software TNC of the simulated
// stations: the TNC's output kept while no client or a paused one would
// take it, the client's bytes held to a bound and counted when dropped, and
// an RFC 2217 client told DCD as a connection comes.
#include "tncd/tnc_pump.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/link/telnet.h"
#include "test_platform.h"
#include "tnc/radio/sim_radio.h"

namespace nodus::test {
namespace {

class TncPumpTest : public ::testing::Test {
 protected:
  explicit TncPumpTest(bool pacing = false) : tnc(clock, std::make_unique<SimRadio>(), paced(pacing)) {
    tnc.open("com1:9600,n,8,1");
  }
  static TncOptions paced(bool pacing) {
    TncOptions o;
    o.pacing = pacing;
    return o;
  }
  // One pass of the loop a little later; what the client got.
  std::string cycle(TncPump& pump) {
    pump.feedTnc();
    clock.t += 0.05;
    tnc.service();
    pump.readTnc();
    pump.followLines();
    std::string got(pump.toClient());
    pump.sent(got.size());
    return got;
  }
  std::string cycles(TncPump& pump, int n) {
    std::string got;
    for (int i = 0; i < n; ++i) got += cycle(pump);
    return got;
  }

  TestClock clock;
  SoftwareTnc tnc;
};

TEST_F(TncPumpTest, TheTncKeepsItsOutputUntilAClientComesAndAnswersIt) {
  TncPump pump(tnc, false, ServeLog{});
  EXPECT_EQ(cycles(pump, 5), "");
  EXPECT_GT(tnc.bytesWaiting(), 0);
  EXPECT_FALSE(pump.moreFromTnc());
  pump.start();
  EXPECT_TRUE(pump.moreFromTnc());
  EXPECT_NE(cycles(pump, 5).find("cmd:"), std::string::npos);
  pump.fromClient("my\r");
  const std::string answer = cycles(pump, 5);
  EXPECT_NE(answer.find("MYCALL"), std::string::npos) << answer;
  // Gone, the client gets nothing more, and the next starts afresh.
  pump.fromClient("my\r");
  pump.stop();
  EXPECT_EQ(cycles(pump, 5), "");
}

// A TNC whose wire to the program takes its time, so that what it took
// stays in its input for a while.
struct PacedTncPumpTest : TncPumpTest {
  PacedTncPumpTest() : TncPumpTest(true) {}
};

// Past the bound the client's bytes are no longer read, and the TNC is fed
// only what it has room for; dropped, every byte not yet taken for the air
// is counted, here and in the TNC.
TEST_F(PacedTncPumpTest, TheClientsBytesAreHeldToABoundAndCountedWhenDropped) {
  TncPump pump(tnc, false, ServeLog{});
  pump.start();
  cycles(pump, 40);
  EXPECT_TRUE(pump.reading());
  const std::string flood(2 * TncPump::kHeld, 'x');
  pump.fromClient(flood);
  EXPECT_FALSE(pump.reading());
  EXPECT_TRUE(pump.heldBack());
  pump.feedTnc();
  EXPECT_EQ(tnc.inputRoom(), 0u);
  EXPECT_FALSE(pump.reading());
  EXPECT_EQ(pump.dropUnsent(), flood.size());
  EXPECT_TRUE(pump.reading());
  EXPECT_FALSE(pump.heldBack());
  EXPECT_EQ(pump.dropUnsent(), 0u);
}

std::string comPort(uint8_t command) {
  return telnet::subnegotiation(telnet::kOptComPort, command, std::string(1, '\0'));
}

// An RFC 2217 client: the negotiation first, DCD told when the connection
// comes, and nothing of the TNC's while it asks for a pause.
TEST_F(TncPumpTest, AnRfc2217ClientIsToldDcdAndPausesTheTnc) {
  TncPump pump(tnc, true, ServeLog{});
  pump.start();
  const std::string offers = cycle(pump);
  ASSERT_FALSE(offers.empty());
  EXPECT_EQ(uint8_t(offers[0]), telnet::kIac);
  pump.fromClient(std::string{char(telnet::kIac), char(telnet::kWill), char(telnet::kOptComPort)});
  cycles(pump, 5);
  pump.fromClient("c ik0dem\r");
  const std::string connected = cycles(pump, 40);
  const std::string notify = {char(telnet::kIac), char(telnet::kSb), char(telnet::kOptComPort),
                              char(telnet::kNotifyModemState + telnet::kServerReply)};
  const size_t told = connected.rfind(notify);
  ASSERT_NE(told, std::string::npos);
  ASSERT_LT(told + notify.size(), connected.size());
  EXPECT_TRUE(uint8_t(connected[told + notify.size()]) & telnet::kModemDcd);
  ASSERT_TRUE(tnc.dcd());

  pump.fromClient(comPort(telnet::kFlowSuspend));
  cycle(pump);
  pump.fromClient("conv\r");
  EXPECT_EQ(cycles(pump, 40), "");
  EXPECT_GT(tnc.bytesWaiting(), 0);
  EXPECT_FALSE(pump.moreFromTnc());
  pump.fromClient(comPort(telnet::kFlowResume));
  EXPECT_FALSE(cycles(pump, 5).empty());
}

}  // namespace
}  // namespace nodus::test
