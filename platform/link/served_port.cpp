// The listening socket and the pseudo-terminal of a served port, and the
// reads and writes of its client.
#include "platform/link/served_port.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <utility>

#include "base/failure.h"
#include "platform/link/tcp_link.h"

namespace nodus {

// `at` is written only on success, so a refused text leaves the caller's value alone. The scheme
// picks the kind, and what follows it is completed to HOST:PORT before parseHostPort judges it.
bool parseServeAt(const std::string& text, ServeAt& at) {
  if (text.rfind("pty:", 0) == 0) {
    if (text.size() == 4) return false;
    at = ServeAt{ServeAt::Kind::pty, {}, 0, text.substr(4)};
    return true;
  }
  ServeAt::Kind kind;
  std::string rest;
  if (text.rfind("rfc2217://", 0) == 0) {
    kind = ServeAt::Kind::rfc2217;
    rest = text.substr(10);
  } else if (text.rfind("tcp://", 0) == 0) {
    kind = ServeAt::Kind::tcp;
    rest = text.substr(6);
  } else if (text.rfind("agw://", 0) == 0) {
    kind = ServeAt::Kind::agw;
    rest = text.substr(6);
    // AGWPE's own port unless given; an address alone keeps it.
    const bool digits = !rest.empty() && rest.find_first_not_of("0123456789") == std::string::npos;
    if (rest.empty())
      rest = "8000";
    else if (!digits && (rest.find(':') == std::string::npos || rest.back() == ']'))
      rest += ":8000";
  } else {
    return false;
  }
  // A port alone listens on the loopback address.
  if (rest.find(':') == std::string::npos) rest = "127.0.0.1:" + rest;
  // Port 0 takes whichever is free (the program tells which).
  const bool anyPort = rest.size() >= 2 && rest.compare(rest.size() - 2, 2, ":0") == 0;
  if (anyPort) rest.back() = '1';
  std::string host;
  int port = 0;
  if (!parseHostPort(rest, host, port)) return false;
  at = ServeAt{kind, host, anyPort ? 0 : port, {}};
  return true;
}

// Keeps the first resolved address that both binds and listens, and throws when there is none.
// port_ and loopback_ are read back from the bound socket, since for port 0 the kernel picks the
// number.
TcpListener::TcpListener(const std::string& host, int port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string where = host + ":" + std::to_string(port);
  if (int rc = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found); rc != 0)
    throw Failure(err::deviceUnavailable, where + ": " + gai_strerror(rc));
  int lastError = EADDRNOTAVAIL;
  for (addrinfo* a = found; a && fd_ < 0; a = a->ai_next) {
    int fd = socket(a->ai_family, a->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a->ai_protocol);
    if (fd < 0) {
      lastError = errno;
      continue;
    }
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (bind(fd, a->ai_addr, a->ai_addrlen) != 0 || listen(fd, 4) != 0) {
      // Taken before close, which may change errno; the last address's error is the one reported.
      lastError = errno;
      ::close(fd);
      continue;
    }
    fd_ = fd;
  }
  freeaddrinfo(found);
  if (fd_ < 0) throwErrno(lastError, where + ": " + std::strerror(lastError));
  sockaddr_storage bound{};
  socklen_t size = sizeof bound;
  getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  if (bound.ss_family == AF_INET6) {
    const sockaddr_in6* a = reinterpret_cast<sockaddr_in6*>(&bound);
    port_ = ntohs(a->sin6_port);
    loopback_ = IN6_IS_ADDR_LOOPBACK(&a->sin6_addr) ||
                (IN6_IS_ADDR_V4MAPPED(&a->sin6_addr) && a->sin6_addr.s6_addr[12] == 127);
  } else {
    const sockaddr_in* a = reinterpret_cast<sockaddr_in*>(&bound);
    port_ = ntohs(a->sin_port);
    loopback_ = (ntohl(a->sin_addr.s_addr) >> 24) == 127;
  }
}

TcpListener::~TcpListener() {
  if (fd_ >= 0) ::close(fd_);
}

// Returns -1 when no client waits or the accept fails, leaving peer and host untouched. The caller
// has to close the descriptor it gets.
int TcpListener::accept(std::string& peer, std::string& host) {
  sockaddr_storage from{};
  socklen_t size = sizeof from;
  const int fd = ::accept4(fd_, reinterpret_cast<sockaddr*>(&from), &size, SOCK_NONBLOCK | SOCK_CLOEXEC);
  if (fd < 0) return -1;
  char address[NI_MAXHOST] = "?", service[NI_MAXSERV] = "?";
  getnameinfo(reinterpret_cast<sockaddr*>(&from), size, address, sizeof address, service, sizeof service,
              NI_NUMERICHOST | NI_NUMERICSERV);
  host = address;
  peer = host + ":" + service;
  int one = 1;
  // The TNC's answers are small and wanted at once.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  // A client whose machine went away is found out, and the TNC let go:
  // probes after a minute of silence, three 10 s apart.
  int idle = 60, interval = 10, count = 3;
  // The three timings count only with SO_KEEPALIVE on; an idle connection to a dead machine then
  // fails after about 60 + 3 x 10 = 90 seconds.
  setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &one, sizeof one);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
  setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
  return fd;
}

ServedClient::ServedClient(const PtyPort& pty) : fd_(pty.fd()) {}

// Leaves `other` at -1, so that its own close() does nothing to the descriptor moved here.
ServedClient& ServedClient::operator=(ServedClient&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
    owned_ = other.owned_;
    socket_ = other.socket_;
  }
  return *this;
}

// Appends to `into`, which is grown by `most` and cut back to what came: 10 bytes held and 20 read
// leave 30. `most` must not be 0, as a read of 0 bytes is reported as closed.
ServedClient::Read ServedClient::read(std::string& into, size_t most, std::string& why) {
  const size_t had = into.size();
  into.resize(had + most);
  ssize_t got;
  while ((got = ::read(fd_, into.data() + had, most)) < 0 && errno == EINTR) {
  }
  into.resize(had + size_t(std::max<ssize_t>(got, 0)));
  if (got > 0) return Read::data;
  if (got == 0) return Read::closed;
  // A pseudo-terminal's master gives EIO while nobody has the far end open; that means no data
  // yet, not a lost client.
  if (errno == EAGAIN || errno == EWOULDBLOCK || (!socket_ && errno == EIO)) return Read::none;
  why = std::strerror(errno);
  return Read::failed;
}

// May take only part of the bytes, or 0 when the buffer is full; the caller keeps the rest.
// MSG_NOSIGNAL turns a vanished peer into an error instead of a SIGPIPE.
long ServedClient::write(std::string_view bytes, std::string& why) {
  for (;;) {
    const ssize_t put = socket_ ? ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL)
                                : ::write(fd_, bytes.data(), bytes.size());
    if (put >= 0) return long(put);
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return 0;
    why = std::strerror(errno);
    return -1;
  }
}

// Looks without waiting or consuming data. A peer that has only shut down its sending side counts
// as hung up too, even with bytes still unread.
bool ServedClient::hungUp() const {
  pollfd p{fd_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

// The limit is checked between reads, so the count can pass it: with `most` 5000, two full reads
// give 8192.
size_t ServedClient::drain(size_t most) {
  size_t count = 0;
  char buf[4096];
  for (ssize_t got; count < most && (got = ::read(fd_, buf, sizeof buf)) > 0;) count += size_t(got);
  return count;
}

void ServedClient::close() {
  if (fd_ >= 0 && owned_) ::close(fd_);
  fd_ = -1;
}

PtyPort::PtyPort(std::string path) : path_(std::move(path)) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // symlink_status looks at the link itself, so a link left dangling by an earlier run is
  // replaced, while a real file is refused.
  const fs::file_status there = fs::symlink_status(path_, ec);
  if (fs::exists(there) && !fs::is_symlink(there))
    throw Failure(err::pathFileAccessError, path_ + ": is there already and is no symbolic link");
  master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
    throwErrno(errno, std::string("no pseudo-terminal: ") + std::strerror(errno));
  farEnd_ = ptsname(master_);
  // Holding the far end open keeps the raw settings and spares the master a hang-up whenever a
  // client program closes it.
  held_ = ::open(farEnd_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
  termios raw{};
  if (held_ < 0 || tcgetattr(held_, &raw) != 0) throwErrno(errno, farEnd_ + ": " + std::strerror(errno));
  // Raw both ways: no echo of the TNC's own output back into it.
  cfmakeraw(&raw);
  tcsetattr(held_, TCSANOW, &raw);
  fs::remove(path_, ec);
  fs::create_symlink(farEnd_, path_, ec);
  if (ec) throw Failure(err::pathFileAccessError, path_ + ": " + ec.message());
}

PtyPort::~PtyPort() {
  std::error_code ec;
  // The link is removed only while it still leads here; another program may have pointed it
  // elsewhere since.
  if (std::filesystem::read_symlink(path_, ec) == farEnd_) std::filesystem::remove(path_, ec);
  if (held_ >= 0) ::close(held_);
  if (master_ >= 0) ::close(master_);
}

}  // namespace nodus
