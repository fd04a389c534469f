// Moves bytes between the software TNC and its client, passes the TNC's
// lines to an RFC 2217 client, and logs what comes and goes.
#include "tncd/serve.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <utility>

#include "platform/signals.h"

namespace nodus {

namespace {
// What one pass moves at most each way, so that neither side starves.
constexpr size_t kChunk = 4096;
// The TNC takes the client's bytes in pieces of this size while it is clear
// to send.
constexpr size_t kTncPiece = 256;
// The most read from a client's socket as it is let go, to count it.
constexpr size_t kDrainMost = size_t(1) << 24;
}  // namespace

void ServeLog::line(const std::string& text) const { std::cerr << "nodus-tnc: " << text << std::endl; }

TncService::TncService(SoftwareTnc& tnc, Clock& clock, const std::optional<ServeAt>& at, ServeLog log,
                       ServeLimits limits)
    : tnc_(tnc), clock_(clock), at_(at.value_or(ServeAt{})), log_(log), limits_(std::move(limits)) {
  if (!at) return;
  if (at_.kind == ServeAt::Kind::pty) {
    pty_ = std::make_unique<PtyPort>(at_.path);
    client_ = pty_->fd();
    log_.line("serving on " + at_.path + " (" + pty_->farEnd() + ")");
  } else {
    listener_ = std::make_unique<TcpListener>(at_.host, at_.port);
    const std::string where = at_.host + ":" + std::to_string(listener_->port());
    log_.line(std::string("serving ") + (at_.kind == ServeAt::Kind::rfc2217 ? "RFC 2217" : "TCP") + " on " +
              where);
    if (!listener_->loopbackOnly())
      log_.line("warning: " + where + " can be reached from other machines" +
                (limits_.allow.empty() ? "" : " (those --allow names)") +
                ", and whoever reaches it transmits with the station's call");
  }
}

TncService::~TncService() {
  if (client_ >= 0 && !pty_) ::close(client_);
}

void TncService::run(const std::function<void(WaitSet&)>& alongside) {
  while (!terminationRequested()) {
    WaitSet w = pass();
    if (alongside) alongside(w);
    clock_.rest(w);
  }
  // Nobody new while the TNC goes, and nothing more of the client's for the air.
  listener_.reset();
  if (const size_t dropped = toTnc_.size() + tnc_.dropInput(); dropped > 0)
    log_.line("ending: " + std::to_string(dropped) + " bytes of the client's not sent");
  toTnc_.clear();
  if (!tnc_.peers().empty()) {
    log_.line("ending the connection with " + tnc_.peers());
    tnc_.hangUp();
    const double until = clock_.monotonicSeconds() + kHangUpWait;
    while (!tnc_.peers().empty() && clock_.monotonicSeconds() < until) {
      WaitSet w;
      tnc_.addWaits(w);
      w.wakeAt(until);
      clock_.rest(w);
      tnc_.service();
    }
    if (!tnc_.peers().empty()) log_.line("the connection did not end in time");
  }
  followLines();
  writeClient();
}

WaitSet TncService::pass() {
  tnc_.service();
  acceptClient();
  readClient();
  feedTnc();
  readTnc();
  followLines();
  writeClient();

  if (client_ >= 0 && !pty_) {
    // A client held back by the TNC has sent; it is not idle while it waits.
    if (toTnc_.size() >= kHeld) heardAt_ = clock_.monotonicSeconds();
    if (clientLeft())
      dropClient("it closed the connection");
    else if (limits_.idle > 0 && clock_.monotonicSeconds() >= heardAt_ + limits_.idle)
      dropClient("idle for " + std::to_string(int(limits_.idle)) + " s");
  }

  WaitSet w;
  tnc_.addWaits(w);
  if (listener_) w.watch(listener_->fd());
  if (client_ >= 0) {
    // What the TNC holds beyond one pass's share is taken at once.
    if (!clientHoldsOff() && toClient_.size() < kHeld && tnc_.bytesWaiting() > 0) w.wakeAt(0);
    // A client held back is still watched for its going.
    const short events = short((reading() ? POLLIN
                                : pty_    ? 0
                                          : POLLRDHUP) |
                               (toClient_.empty() ? 0 : POLLOUT));
    if (events) w.watch(client_, events);
    if (limits_.idle > 0 && !pty_) w.wakeAt(heardAt_ + limits_.idle);
  }
  return w;
}

bool TncService::reading() const {
  // Telnet's answers count against the bytes held for the client, so that a
  // client that asks and does not read is not answered without end.
  return toTnc_.size() < kHeld && (at_.kind != ServeAt::Kind::rfc2217 || toClient_.size() < kHeld);
}

bool TncService::clientLeft() const {
  if (reading()) return false;  // its close is read as such
  pollfd p{client_, POLLRDHUP, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & (POLLRDHUP | POLLHUP | POLLERR));
}

size_t TncService::drainClient() {
  size_t count = 0;
  char buf[kChunk];
  // Bounded, for a client that is still sending as it is let go.
  for (ssize_t got; count < kDrainMost && (got = ::read(client_, buf, sizeof buf)) > 0;) count += size_t(got);
  return count;
}

void TncService::acceptClient() {
  if (!listener_) return;
  std::string name, host;
  for (int fd; (fd = listener_->accept(name, host)) >= 0;) {
    if (!limits_.allow.allows(host)) {
      ::close(fd);
      log_.line("client from " + name + " refused: not in --allow");
      continue;
    }
    // A client that closed and came straight back (a program that probes
    // the port, then opens it) is seen gone before the newcomer is judged,
    // held back or not.
    while (client_ >= 0 && readClient()) {
    }
    if (client_ >= 0 && clientLeft()) dropClient("it closed the connection");
    if (client_ >= 0) {
      // One program at a time, as on a cable; who holds it is no stranger's
      // business.
      const std::string busy = "nodus-tnc: the TNC is in use; try again later\r\n";
      (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
      ::close(fd);
      log_.line("client from " + name + " turned away: " + clientName_ + " has the TNC");
      continue;
    }
    client_ = fd;
    clientName_ = name;
    heardAt_ = clock_.monotonicSeconds();
    toClient_.clear();
    log_.line("client in from " + name);
    if (at_.kind == ServeAt::Kind::rfc2217) {
      toClient_ = telnet_.start();
      telnet_.modemLines(clearToSend(), tnc_.dcd(), toClient_);
    }
  }
}

void TncService::dropClient(const std::string& why) {
  if (pty_) return;
  // What it wrote and the TNC has not taken goes with it, so that the next
  // client finds the TNC as it is, not busy with the last one's bytes.
  const size_t unsent = toTnc_.size() + tnc_.dropInput() + drainClient();
  ::close(client_);
  client_ = -1;
  toClient_.clear();
  toTnc_.clear();
  log_.line("client out (" + clientName_ + "): " + why +
            (unsent ? "; " + std::to_string(unsent) + " bytes it sent dropped unsent" : ""));
}

bool TncService::readClient() {
  if (client_ < 0 || !reading()) return false;
  char buf[kChunk];
  const ssize_t got = ::read(client_, buf, sizeof buf);
  if (got == 0) {
    dropClient("it closed the connection");
    return false;
  }
  if (got < 0) {
    // A pseudo-terminal with nobody at its far end reads as an error.
    if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != EIO)
      dropClient(std::strerror(errno));
    return false;
  }
  heardAt_ = clock_.monotonicSeconds();
  if (at_.kind != ServeAt::Kind::rfc2217) {
    toTnc_.append(buf, size_t(got));
    return true;
  }
  const long speed = telnet_.speed();
  telnet_.fromClient(std::string_view(buf, size_t(got)), toTnc_, toClient_);
  if (telnet_.speed() != speed) log_.detail("the client set " + std::to_string(telnet_.speed()) + " bit/s");
  return true;
}

void TncService::feedTnc() {
  // Held while the TNC is not clear to send, as a client's UART would hold
  // them; the client's further bytes wait in its socket.
  // Only what the TNC takes now: a write that waited for room would hold
  // up everything else the loop does.
  while (!toTnc_.empty() && tnc_.cts()) {
    const size_t n = std::min({toTnc_.size(), kTncPiece, tnc_.inputRoom()});
    if (n == 0 || !tnc_.write(std::string_view(toTnc_).substr(0, n))) break;
    toTnc_.erase(0, n);
  }
}

void TncService::readTnc() {
  // With no client, or one that asked for a pause or dropped its RTS, the
  // TNC keeps its output for later, as a TNC does while its terminal holds
  // it off.
  if (client_ < 0 || clientHoldsOff() || toClient_.size() >= kHeld) return;
  const size_t n = std::min(size_t(std::max(tnc_.bytesWaiting(), 0)), kChunk);
  if (n == 0) return;
  std::string data(n, '\0');
  for (char& c : data) c = char(tnc_.readByte());
  if (at_.kind == ServeAt::Kind::rfc2217)
    telnet_.toClient(data, toClient_);
  else
    toClient_ += data;
}

bool TncService::clientHoldsOff() const { return telnet_.suspended() || !telnet_.rtsOn(); }

// The client's CTS: the TNC takes characters while its radio side is away
// (and answers them at "cmd:"), but a program that watches the line learns
// from it, as from a TNC-2 switched off, that nothing goes on the air.
bool TncService::clearToSend() { return tnc_.cts() && tnc_.radioIsUp(); }

void TncService::followLines() {
  if (tnc_.radioIsUp() != radioUp_) {
    radioUp_ = tnc_.radioIsUp();
    const std::string why = tnc_.whyNoCts();
    log_.line(radioUp_ ? "radio side up" : "radio side down" + (why.empty() ? "" : ": " + why));
  }
  if (tnc_.peers() != peer_) {
    log_.line(tnc_.peers().empty() ? "disconnected from " + peer_ : "connected to " + tnc_.peers());
    peer_ = tnc_.peers();
  }
  if (client_ >= 0 && at_.kind == ServeAt::Kind::rfc2217)
    telnet_.modemLines(clearToSend(), tnc_.dcd(), toClient_);
}

void TncService::writeClient() {
  while (client_ >= 0 && !toClient_.empty()) {
    const ssize_t put = pty_ ? ::write(client_, toClient_.data(), toClient_.size())
                             : ::send(client_, toClient_.data(), toClient_.size(), MSG_NOSIGNAL);
    if (put > 0) {
      toClient_.erase(0, size_t(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else {
      if (put < 0 && errno != EAGAIN && errno != EWOULDBLOCK) dropClient(std::strerror(errno));
      return;
    }
  }
}

}  // namespace nodus
