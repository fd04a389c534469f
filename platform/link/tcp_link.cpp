// TCP links: the host and port of a device text, the connect (waiting with
// a time-out, or looked at without waiting) with its keep-alive, and the
// plain byte-stream link.
#include "platform/link/tcp_link.h"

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

namespace {
void keepAlive(int fd) {
  int one = 1, idle = 30, interval = 10, probes = 3;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);  // we gather our own writes
  // A server that vanishes without closing is noticed within about a
  // minute, not at the next write.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  // A silent connection is probed after 30 s and then every 10 s; three probes without an answer
  // fail the socket, so about 30 + 3 * 10 = 60 s in all.
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &probes, sizeof probes);
}

std::string whereOf(const std::string& host, int port) {
  // A colon in the host is taken as the mark of an IPv6 address: "::1" and 8000 give "[::1]:8000".
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}
}  // namespace

bool parseHostPort(std::string_view text, std::string& host, int& port) {
  std::string rest(text);
  // The last colon ends the host, so "[::1]:8001" splits into "[::1]" and "8001". A bare
  // "::1:8001" leaves colons in the name and is refused below.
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
  // Checked before stoi, which would accept a sign or leading blanks and throws on no digits or
  // too large a number.
  if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  int number = std::stoi(digits);
  if (number < 1 || number > 65535) return false;
  // Written only once everything has passed: on false the caller's host and port are untouched.
  host = name;
  port = number;
  return true;
}

TcpAddresses resolveTcp(const std::string& host, int port, const std::string& where) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found);
  if (rc != 0) throw Failure(err::deviceUnavailable, where + ": " + gai_strerror(rc));
  // The whole list is freed with the last copy of the pointer. TcpConnect keeps one because at_
  // points into the list.
  return TcpAddresses(found, freeaddrinfo);
}

TcpConnect::TcpConnect(TcpAddresses addresses, std::string where)
    : addresses_(std::move(addresses)),
      at_(addresses_.get()),
      where_(std::move(where)),
      lastError_(ETIMEDOUT) {
  next();
}

TcpConnect::~TcpConnect() {
  if (fd_ >= 0) ::close(fd_);
}

// The first address from at_ on whose connect gets under way.
void TcpConnect::next() {
  // The step to ai_next also runs after a connect got under way, so at_ already stands at the
  // address to try should this one fail later.
  for (; at_ && fd_ < 0; at_ = at_->ai_next) {
    fd_ = socket(at_->ai_family, at_->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at_->ai_protocol);
    if (fd_ < 0) {
      lastError_ = errno;
      continue;
    }
    if (::connect(fd_, at_->ai_addr, at_->ai_addrlen) != 0 && errno != EINPROGRESS) {
      // Saved before close(), which may change errno.
      lastError_ = errno;
      ::close(fd_);
      fd_ = -1;
    }
  }
}

int TcpConnect::take() {
  while (fd_ >= 0) {
    pollfd p{fd_, POLLOUT, 0};
    // Zero time-out: a connect not yet decided, and a poll that failed, both count as still under
    // way.
    if (poll(&p, 1, 0) != 1) return -1;
    int error = 0;
    socklen_t size = sizeof error;
    // A failed connect turns the socket writable too; only SO_ERROR tells it from a finished one.
    if (getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) error = errno;
    if (error == 0) {
      keepAlive(fd_);
      // Ownership leaves with the descriptor: fd_ becomes -1, so the destructor does not close the
      // caller's socket.
      return std::exchange(fd_, -1);
    }
    lastError_ = error;
    ::close(fd_);
    fd_ = -1;
    next();
  }
  fail(lastError_);
}

void TcpConnect::giveUp() { fail(ETIMEDOUT); }

// Closes the socket before throwing. A time-out reported by the system reads the same as one
// declared by giveUp().
void TcpConnect::fail(int error) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (error == ETIMEDOUT) throw Failure(err::deviceUnavailable, where_ + ": the server does not answer");
  throwErrno(error, where_ + ": " + std::strerror(error));
}

// `deadline` is a reading of `clock`, not a duration, and all addresses share it.
int connectTcp(const std::string& host, int port, double deadline, Clock& clock, const std::string& where) {
  TcpConnect connect(resolveTcp(host, port, where), where);
  for (;;) {
    if (const int fd = connect.take(); fd >= 0) return fd;
    const double left = deadline - clock.monotonicSeconds();
    if (left <= 0) connect.giveUp();
    pollfd p{connect.fd(), POLLOUT, 0};
    // Rounded up, so that a last 0.4 ms waits 1 ms instead of spinning on a zero time-out. The
    // result is not needed: take() looks at the socket again.
    poll(&p, 1, int(std::ceil(left * 1000)));
  }
}

TcpLink::TcpLink(std::string host, int port, Clock& clock)
    : FdLink(clock), host_(std::move(host)), port_(port), where_(whereOf(host_, port_)) {}

void TcpLink::resolve() {
  if (!addresses_) addresses_ = resolveTcp(host_, port_, where_);
}

void TcpLink::open(const std::string& settings) {
  (void)settings;
  close();
  connect_.reset();
  // The deadline is fixed before the name lookup, so a slow lookup uses up part of kConnectWait,
  // though it is not cut short by it.
  adopt(connectTcp(host_, port_, clock_.monotonicSeconds() + kConnectWait, clock_, where_));
}

void TcpLink::startOpen() {
  drop();
  connect_.reset();
  // A name looked up before is not looked up again; else each connect looks.
  TcpAddresses addresses = addresses_ ? addresses_ : resolveTcp(host_, port_, where_);
  connect_ = std::make_unique<TcpConnect>(std::move(addresses), where_);
  // Read after the lookup, so the connect gets the whole kConnectWait.
  connectUntil_ = clock_.monotonicSeconds() + kConnectWait;
}

bool TcpLink::finishOpen() {
  if (!connect_) return isOpen();
  try {
    const int fd = connect_->take();
    if (fd >= 0) {
      connect_.reset();
      adopt(fd);
      return true;
    }
    // Tested only after take(), so a connect found done at the last moment still opens the link.
    if (clock_.monotonicSeconds() >= connectUntil_) connect_->giveUp();
  } catch (...) {
    // Without this opening() would stay true after the failure.
    connect_.reset();
    throw;
  }
  return false;
}

void TcpLink::drop() {
  connect_.reset();
  release();
}

void TcpLink::addWaits(WaitSet& w) {
  if (connect_) {
    // Asked of connect_ each time, since the descriptor may change when take() moves on to another
    // address.
    w.watch(connect_->fd(), POLLOUT);
    w.wakeAt(connectUntil_);
  } else if (isOpen()) {
    FdLink::addWaits(w);
  }
}

}  // namespace nodus
