// The AGWPE port's sockets: each client read while its connections have
// room, written as far as its socket takes, and closed when it goes, breaks
// its stream or reads nothing.
#include "tncd/agw_service.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

namespace nodus {

namespace {
// What one pass reads from a client at most, so that no client starves the
// others.
constexpr size_t kReadPerPass = 16384;
}  // namespace

AgwService::AgwService(AgwServer& server, const ServeAt& at, ServeLog log, AllowList allow)
    : server_(server), log_(log), allow_(std::move(allow)), listener_(at.host, at.port) {
  const std::string where = at.host + ":" + std::to_string(listener_.port());
  log_.line("serving AGWPE on " + where);
  if (!listener_.loopbackOnly())
    log_.line("warning: " + where + " can be reached from other machines" +
              (allow_.empty() ? "" : " (those --allow names)") +
              ", and whoever reaches it transmits with any call");
}

AgwService::~AgwService() {
  for (Peer& p : clients_) ::close(p.fd);
}

void AgwService::pass(double now, WaitSet& w) {
  accept();
  for (Peer& p : clients_)
    if (p.fd >= 0 && read(p, now) && !write(p, now)) drop(p, std::strerror(errno), now);
  for (int id : server_.takeOverrun())
    for (Peer& p : clients_)
      if (p.id == id && p.fd >= 0) drop(p, "it reads nothing", now);
  std::erase_if(clients_, [](const Peer& p) { return p.fd < 0; });

  w.watch(listener_.fd());
  for (const Peer& p : clients_) {
    const short events =
        short((server_.readable(p.id) ? POLLIN : 0) | (server_.pending(p.id).empty() ? 0 : POLLOUT));
    // A client held back still wakes the rest when it hangs up (poll
    // reports that whatever was asked).
    w.watch(p.fd, events);
  }
}

void AgwService::closeAll(double now) {
  for (Peer& p : clients_)
    if (p.fd >= 0) drop(p, "nodus-tnc ends", now);
  clients_.clear();
}

void AgwService::accept() {
  std::string name, host;
  for (int fd; (fd = listener_.accept(name, host)) >= 0;) {
    if (!allow_.allows(host)) {
      ::close(fd);
      log_.line("AGWPE client from " + name + " refused: not in --allow");
      continue;
    }
    clients_.push_back({fd, server_.open("AGWPE client " + name), name});
    log_.line("AGWPE client in from " + name);
  }
}

bool AgwService::read(Peer& p, double now) {
  size_t taken = 0;
  char buf[4096];
  while (taken < kReadPerPass && server_.readable(p.id)) {
    const ssize_t got = ::recv(p.fd, buf, sizeof buf, 0);
    if (got == 0) {
      drop(p, "it closed the connection", now);
      return false;
    }
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) break;
      drop(p, std::strerror(errno), now);
      return false;
    }
    taken += size_t(got);
    std::string why;
    if (!server_.fromClient(p.id, std::string_view(buf, size_t(got)), now, why)) {
      drop(p, why, now);
      return false;
    }
  }
  return true;
}

bool AgwService::write(Peer& p, double now) {
  for (std::string_view out; !(out = server_.pending(p.id)).empty();) {
    const ssize_t put = ::send(p.fd, out.data(), out.size(), MSG_NOSIGNAL);
    if (put > 0) {
      server_.sent(p.id, size_t(put), now);
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      return put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
  }
  return true;
}

void AgwService::drop(Peer& p, const std::string& why, double now) {
  ::close(p.fd);
  p.fd = -1;
  server_.close(p.id, now);
  log_.line("AGWPE client out (" + p.name + "): " + why);
}

}  // namespace nodus
