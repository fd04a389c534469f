// nodus-tnc's AGWPE port on loopback sockets, driven pass by pass around an
// AGWPE server on a station of the test's: a client answered, one that
// breaks the protocol let go while the other stays, every client closed at
// the end, and one --allow does not name closed at once.
#include "tncd/agw_service.h"

#include <gtest/gtest.h>

#include <string>

#include "loopback_client.h"
#include "platform/link/agw_codec.h"
#include "station_channel.h"
#include "test_platform.h"

namespace nodus::test {
namespace {

struct AgwServiceTest : ::testing::Test {
  AgwServiceTest() : server(channel, clock, {"KISS test:8001", {}, {}, false}) {}
  void passes(AgwService& service, int n = 50) {
    for (int i = 0; i < n; ++i) {
      WaitSet w;
      service.pass(clock.t, w);
      clock.t += 0.01;
      ::poll(nullptr, 0, 2);
    }
  }
  ServeAt at{ServeAt::Kind::agw, "127.0.0.1", 0, {}};
  TestClock clock;
  StationChannel channel;
  AgwServer server;
};

TEST_F(AgwServiceTest, AnswersAClientAndLetsGoOneThatBreaksTheProtocol) {
  ::testing::internal::CaptureStderr();
  AgwService service(server, at, ServeLog{});
  LoopbackClient asks(service.port()), breaks(service.port());
  passes(service);
  ASSERT_EQ(service.clients(), 2u);
  asks.say(encodeAgw({0, 'R', 0, "", "", ""}));
  breaks.say(encodeAgw({0, 'D', 0, "A", "B", std::string(AgwServer::kMaxRequest + 1, 'x')}));
  passes(service);
  const AgwDecoded answer = decodeAgw(asks.readAll(0.2));
  ASSERT_EQ(answer.frames.size(), 1u);
  EXPECT_EQ(answer.frames[0].kind, 'R');
  breaks.readAll();
  EXPECT_TRUE(breaks.closed);
  EXPECT_FALSE(asks.closed);
  EXPECT_EQ(service.clients(), 1u);

  service.closeAll(clock.t);
  EXPECT_EQ(service.clients(), 0u);
  asks.readAll();
  EXPECT_TRUE(asks.closed);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("AGWPE client out (127.0.0.1:"), std::string::npos) << log;
  EXPECT_NE(log.find("): nodus-tnc ends\n"), std::string::npos) << log;
}

TEST_F(AgwServiceTest, AClientTheAllowListDoesNotNameIsClosedAtOnce) {
  AllowList allow;
  ASSERT_TRUE(allow.parse("192.0.2.7"));
  ::testing::internal::CaptureStderr();
  AgwService service(server, at, ServeLog{}, allow);
  LoopbackClient stranger(service.port());
  passes(service);
  EXPECT_EQ(stranger.readAll(), "");
  EXPECT_TRUE(stranger.closed);
  EXPECT_EQ(service.clients(), 0u);
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("refused: not in --allow"), std::string::npos) << log;
}

}  // namespace
}  // namespace nodus::test
