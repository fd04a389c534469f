// A client of a served port on the loopback address, for the tests that
// drive nodus-tnc's services pass by pass in the same process.
#pragma once
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <string_view>

namespace nodus::test {

struct LoopbackClient {
  explicit LoopbackClient(int port) : fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  }
  ~LoopbackClient() { ::close(fd); }
  LoopbackClient(const LoopbackClient&) = delete;
  LoopbackClient& operator=(const LoopbackClient&) = delete;

  void say(std::string_view bytes) {
    EXPECT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
  }
  // What came until the far end closed (closed is set) or `seconds` passed
  // without a byte.
  std::string readAll(double seconds = 1) {
    std::string got;
    char buf[4096];
    for (pollfd p{fd, POLLIN, 0}; ::poll(&p, 1, int(seconds * 1000)) == 1;) {
      const ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        closed = true;
        break;
      }
      got.append(buf, size_t(n));
    }
    return got;
  }

  int fd;
  bool closed = false;
};

}  // namespace nodus::test
