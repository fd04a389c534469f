// The AGWPE port's sockets: each client read while its connections have
// room, written as far as its socket takes, and closed when it goes, breaks
// its stream or reads nothing.
#include "tncd/agw_service.h"

#include <poll.h>

#include <algorithm>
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

void AgwService::pass(double now, WaitSet& w) {
  accept();
  for (Peer& p : clients_) {
    std::string why;
    if (p.client.present() && read(p, now) && !write(p, now, why)) drop(p, why, now);
  }
  for (int id : server_.takeOverrun())
    for (Peer& p : clients_)
      if (p.id == id && p.client.present()) drop(p, "it reads nothing", now);
  std::erase_if(clients_, [](const Peer& p) { return !p.client.present(); });

  w.watch(listener_.fd());
  for (const Peer& p : clients_) {
    const short events =
        short((server_.readable(p.id) ? POLLIN : 0) | (server_.pending(p.id).empty() ? 0 : POLLOUT));
    // A client held back still wakes the rest when it hangs up (poll
    // reports that whatever was asked).
    w.watch(p.client.fd(), events);
  }
}

void AgwService::closeAll(double now) {
  for (Peer& p : clients_)
    if (p.client.present()) drop(p, "nodus-tnc ends", now);
  clients_.clear();
}

void AgwService::accept() {
  std::string name, host;
  for (int fd; (fd = listener_.accept(name, host)) >= 0;) {
    ServedClient comer(fd);
    if (!allow_.allows(host)) {
      comer.close();
      log_.line("AGWPE client from " + name + " refused: not in --allow");
      continue;
    }
    clients_.push_back({std::move(comer), server_.open("AGWPE client " + name), name});
    log_.line("AGWPE client in from " + name);
  }
}

bool AgwService::read(Peer& p, double now) {
  size_t taken = 0;
  while (taken < kReadPerPass && server_.readable(p.id)) {
    std::string bytes, why;
    switch (p.client.read(bytes, 4096, why)) {
      case ServedClient::Read::closed:
        drop(p, "it closed the connection", now);
        return false;
      case ServedClient::Read::failed:
        drop(p, why, now);
        return false;
      case ServedClient::Read::none:
        return true;
      case ServedClient::Read::data:
        break;
    }
    taken += bytes.size();
    if (!server_.fromClient(p.id, bytes, now, why)) {
      drop(p, why, now);
      return false;
    }
  }
  return true;
}

bool AgwService::write(Peer& p, double now, std::string& why) {
  for (std::string_view out; !(out = server_.pending(p.id)).empty();) {
    const long put = p.client.write(out, why);
    if (put <= 0) return put == 0;
    server_.sent(p.id, size_t(put), now);
  }
  return true;
}

void AgwService::drop(Peer& p, const std::string& why, double now) {
  p.client.close();
  server_.close(p.id, now);
  log_.line("AGWPE client out (" + p.name + "): " + why);
}

}  // namespace nodus
