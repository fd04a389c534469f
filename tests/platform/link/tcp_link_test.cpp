// The TCP link's connect that does not wait, on loopback: done once the
// server answers, a refusal and a silent server told as failures, and the
// bytes of a link so opened both ways; a small receive limit leaves the rest
// with the server.
#include "platform/link/tcp_link.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "base/failure.h"
#include "helpers.h"
#include "platform/wait_set.h"
#include "test_platform.h"

namespace nodus::test {
namespace {

// Rests until the link's waits say something happened, a second at most.
void waitOn(TcpLink& link) {
  WaitSet w;
  link.addWaits(w);
  poll(w.fds.data(), w.fds.size(), 1000);
}

TEST(TcpLinkTest, AConnectThatDoesNotWaitOpensOnceTheServerAnswers) {
  TestClock clock;
  int port = 0;
  const int listening = listenOnLoopback(port);
  TcpLink link("127.0.0.1", port, clock);
  link.startOpen();
  EXPECT_TRUE(link.opening());
  EXPECT_FALSE(link.isOpen());
  for (int i = 0; i < 10 && !link.finishOpen(); ++i) waitOn(link);
  ASSERT_TRUE(link.isOpen());
  EXPECT_FALSE(link.opening());
  const int server = ::accept(listening, nullptr, nullptr);
  ASSERT_GE(server, 0);
  ASSERT_TRUE(link.write("ciao"));
  link.service();
  char buf[16];
  EXPECT_EQ(::recv(server, buf, sizeof buf, 0), 4);
  ASSERT_EQ(::send(server, "va bene", 7, 0), 7);
  std::string got;
  for (int i = 0; i < 10 && got.size() < 7; ++i) {
    waitOn(link);
    while (link.bytesWaiting() > 0) got += char(link.readByte());
  }
  EXPECT_EQ(got, "va bene");
  // Dropped, it closes at once.
  link.drop();
  EXPECT_FALSE(link.isOpen());
  EXPECT_EQ(::recv(server, buf, sizeof buf, 0), 0);
  ::close(server);
  ::close(listening);
}

TEST(TcpLinkTest, ARefusedConnectIsAFailureNamingTheServer) {
  TestClock clock;
  int port = 0;
  const int refusing = refusingOnLoopback(port);
  TcpLink link("127.0.0.1", port, clock);
  const std::string what = expectFailure(err::deviceFault, [&] {
    link.startOpen();
    for (int i = 0; i < 10 && !link.finishOpen(); ++i) waitOn(link);
  });
  EXPECT_NE(what.find("127.0.0.1:" + std::to_string(port) + ": Connection refused"), std::string::npos)
      << what;
  EXPECT_FALSE(link.opening());
  EXPECT_FALSE(link.isOpen());
  ::close(refusing);
}

// A server whose queue of connections is full drops the call unanswered.
TEST(TcpLinkTest, AServerThatDoesNotAnswerIsGivenUpAfterTheConnectWait) {
  TestClock clock;
  int port = 0;
  const int listening = listenOnLoopback(port);
  ASSERT_EQ(::listen(listening, 0), 0);
  TcpLink first("127.0.0.1", port, clock);
  first.open("");
  TcpLink link("127.0.0.1", port, clock);
  link.startOpen();
  EXPECT_FALSE(link.finishOpen());
  WaitSet w;
  link.addWaits(w);
  EXPECT_EQ(w.deadline, TcpLink::kConnectWait) << "a rest wakes when the connect is given up";
  clock.t = TcpLink::kConnectWait - 0.1;
  EXPECT_FALSE(link.finishOpen());
  clock.t = TcpLink::kConnectWait;
  const std::string what = expectFailure(err::deviceUnavailable, [&] { link.finishOpen(); });
  EXPECT_NE(what.find("the server does not answer"), std::string::npos) << what;
  EXPECT_FALSE(link.opening());
  ::close(listening);
}

// The link takes no more from the socket than its receive limit: the rest
// stays with the server until it is read.
TEST(TcpLinkTest, TheReceiveLimitLeavesTheRestWithTheServer) {
  TestClock clock;
  int port = 0;
  const int listening = listenOnLoopback(port);
  TcpLink link("127.0.0.1", port, clock);
  link.open("");
  link.setReceiveLimit(1000);
  const int server = ::accept(listening, nullptr, nullptr);
  const std::string sent(5000, 'x');
  ASSERT_EQ(::send(server, sent.data(), sent.size(), 0), ssize_t(sent.size()));
  for (int i = 0; i < 10 && link.bytesWaiting() < 1000; ++i) waitOn(link);
  link.service();
  EXPECT_EQ(link.bytesWaiting(), 1000);
  WaitSet w;
  link.addWaits(w);
  for (const pollfd& p : w.fds) EXPECT_EQ(p.events & POLLIN, 0) << "a full queue does not wake for input";
  std::string got;
  for (int i = 0; i < 100 && got.size() < sent.size(); ++i) {
    while (link.bytesWaiting() > 0) got += char(link.readByte());
    if (got.size() < sent.size()) waitOn(link);
  }
  EXPECT_EQ(got, sent);
  ::close(server);
  ::close(listening);
}

}  // namespace
}  // namespace nodus::test
