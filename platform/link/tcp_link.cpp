// TCP links: the host and port of a device text, the connect with its
// time-out and keep-alive, and the plain byte-stream link.
#include "platform/link/tcp_link.h"

#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <utility>

#include "base/failure.h"

namespace nodus {

bool parseHostPort(std::string_view text, std::string& host, int& port) {
  std::string rest(text);
  size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  std::string name = rest.substr(0, colon);
  if (name.front() == '[') {
    if (name.size() < 3 || name.back() != ']') return false;
    name = name.substr(1, name.size() - 2);
  } else if (name.find(':') != std::string::npos || name.find(']') != std::string::npos) {
    return false;
  }
  std::string digits = rest.substr(colon + 1);
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int number = std::stoi(digits);
  if (number < 1 || number > 65535) return false;
  host = name;
  port = number;
  return true;
}

int connectTcp(const std::string& host, int port, double deadline, Clock& clock, const std::string& where) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) throw Failure(err::deviceUnavailable, where + ": " + gai_strerror(rc));
  int lastError = ETIMEDOUT;
  for (addrinfo* a = found; a; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    if (connect(fd, a->ai_addr, a->ai_addrlen) != 0 && errno != EINPROGRESS) {
      lastError = errno;
      ::close(fd);
      continue;
    }
    pollfd p{fd, POLLOUT, 0};
    int ms = int(std::ceil(std::max(0.0, deadline - clock.monotonicSeconds()) * 1000));
    int error = ETIMEDOUT;
    socklen_t len = sizeof error;
    if (poll(&p, 1, ms) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &len) == 0 && error == 0) {
      int one = 1, idle = 30, interval = 10, probes = 3;
      setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // we gather our own writes
      // A server that vanishes without closing is noticed within about a
      // minute, not at the next write.
      setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
      setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
      freeaddrinfo(found);
      return fd;
    }
    lastError = error;
    ::close(fd);
  }
  freeaddrinfo(found);
  if (lastError == ETIMEDOUT) throw Failure(err::deviceUnavailable, where + ": the server does not answer");
  throwErrno(lastError, where + ": " + std::strerror(lastError));
}

TcpLink::TcpLink(std::string host, int port, Clock& clock)
    : FdLink(clock), host_(std::move(host)), port_(port) {}

void TcpLink::open(const std::string& settings) {
  (void)settings;
  close();
  const bool v6 = host_.find(':') != std::string::npos;
  const std::string where = (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
  adopt(connectTcp(host_, port_, clock_.monotonicSeconds() + kConnectWait, clock_, where));
}

}  // namespace nodus
