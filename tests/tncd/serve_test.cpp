// The served port's clients on loopback sockets, the service driven pass by
// pass: one client at a time, a second turned away with a word, the next
// taken once the first has gone, and a client --allow does not name closed.
#include "tncd/serve.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "loopback_client.h"
#include "test_platform.h"
#include "tnc/radio/sim_radio.h"

namespace nodus::test {
namespace {

struct ServeTest : ::testing::Test {
  ServeTest() : tnc(clock, std::make_unique<SimRadio>(), unpaced()) { tnc.open("com1:9600,n,8,1"); }
  static TncOptions unpaced() {
    TncOptions o;
    o.pacing = false;
    return o;
  }
  // Passes until `done` or a hundred of them, with the time moving on.
  template <class Done>
  bool passUntil(TncService& service, Done done) {
    for (int i = 0; i < 100 && !done(); ++i) {
      service.pass();
      clock.t += 0.01;
      ::poll(nullptr, 0, 5);
    }
    return done();
  }
  ServeAt at{ServeAt::Kind::tcp, "127.0.0.1", 0, {}};
  TestClock clock;
  SoftwareTnc tnc;
};

TEST_F(ServeTest, OneClientAtATimeAndTheNextOnceItHasGone) {
  ::testing::internal::CaptureStderr();
  TncService service(tnc, clock, at, ServeLog{});
  auto first = std::make_unique<LoopbackClient>(service.port());
  ASSERT_TRUE(passUntil(service, [&] { return service.served(); }));
  LoopbackClient second(service.port());
  passUntil(service, [] { return false; });
  EXPECT_EQ(second.readAll(), "nodus-tnc: the TNC is in use; try again later\r\n");
  EXPECT_TRUE(second.closed);
  EXPECT_TRUE(service.served());
  first.reset();
  ASSERT_TRUE(passUntil(service, [&] { return !service.served(); }));
  LoopbackClient third(service.port());
  ASSERT_TRUE(passUntil(service, [&] { return service.served(); }));
  ASSERT_EQ(::write(third.fd, "my\r", 3), 3);
  passUntil(service, [] { return false; });
  const std::string answer = third.readAll();
  EXPECT_NE(answer.find("MYCALL"), std::string::npos) << answer;
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find(" turned away: 127.0.0.1:"), std::string::npos) << log;
  // It left the TNC's banner unread: its close may come as a reset.
  EXPECT_NE(log.find("client out (127.0.0.1:"), std::string::npos) << log;
}

TEST_F(ServeTest, AClientTheAllowListDoesNotNameIsClosedAtOnce) {
  ServeLimits limits;
  ASSERT_TRUE(limits.allow.parse("192.0.2.0/24"));
  ::testing::internal::CaptureStderr();
  TncService service(tnc, clock, at, ServeLog{}, limits);
  LoopbackClient stranger(service.port());
  passUntil(service, [] { return false; });
  EXPECT_EQ(stranger.readAll(), "");
  EXPECT_TRUE(stranger.closed);
  EXPECT_FALSE(service.served());
  const std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("refused: not in --allow"), std::string::npos) << log;
}

}  // namespace
}  // namespace nodus::test
