// Moves bytes between the software TNC and its client, passes the TNC's
// lines to an RFC 2217 client, and logs what comes and goes.
#include "tncd/serve.h"

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>

#include "platform/signals.h"

namespace nodus {

namespace {
// What one pass moves at most each way, so that neither side starves.
constexpr size_t kChunk = 4096;
// The TNC takes the client's bytes in pieces of this size while it is clear
// to send.
constexpr size_t kTncPiece = 256;
}  // namespace

void ServeLog::line(const std::string& text) const { std::cerr << "nodus-tnc: " << text << std::endl; }

TncService::TncService(SoftwareTnc& tnc, Clock& clock, const ServeAt& at, ServeLog log)
    : tnc_(tnc), clock_(clock), at_(at), log_(log) {
  if (at_.kind == ServeAt::Kind::pty) {
    pty_ = std::make_unique<PtyPort>(at_.path);
    client_ = pty_->fd();
    log_.line("serving on " + at_.path + " (" + pty_->farEnd() + ")");
  } else {
    listener_ = std::make_unique<TcpListener>(at_.host, at_.port);
    log_.line(std::string("serving ") + (at_.kind == ServeAt::Kind::rfc2217 ? "RFC 2217" : "TCP") + " on " +
              at_.host + ":" + std::to_string(listener_->port()));
  }
}

TncService::~TncService() {
  if (client_ >= 0 && !pty_) ::close(client_);
}

void TncService::run() {
  while (!terminationRequested()) clock_.rest(pass());
  if (!tnc_.peer().empty()) {
    log_.line("ending the connection with " + tnc_.peer());
    tnc_.hangUp();
    const double until = clock_.monotonicSeconds() + kHangUpWait;
    while (tnc_.dcd() && clock_.monotonicSeconds() < until) {
      WaitSet w;
      tnc_.addWaits(w);
      w.wakeAt(until);
      clock_.rest(w);
      tnc_.service();
    }
    if (tnc_.dcd()) log_.line("the connection did not end in time");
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

  WaitSet w;
  tnc_.addWaits(w);
  if (listener_) w.watch(listener_->fd());
  if (client_ >= 0) {
    // What the TNC holds beyond one pass's share is taken at once.
    if (!telnet_.suspended() && toClient_.size() < kHeld && tnc_.bytesWaiting() > 0) w.wakeAt(0);
    const short events = short((toTnc_.size() < kHeld ? POLLIN : 0) | (toClient_.empty() ? 0 : POLLOUT));
    if (events) w.watch(client_, events);
  }
  return w;
}

void TncService::acceptClient() {
  if (!listener_) return;
  std::string name;
  for (int fd; (fd = listener_->accept(name)) >= 0;) {
    // A client that closed and came straight back (a program that probes
    // the port, then opens it) is seen gone before the newcomer is judged.
    while (client_ >= 0 && readClient()) {
    }
    if (client_ >= 0) {
      // One program at a time, as on a cable.
      const std::string busy = "nodus-tnc: the TNC is in use by " + clientName_ + "; try again later\r\n";
      (void)!::send(fd, busy.data(), busy.size(), MSG_NOSIGNAL);
      ::close(fd);
      log_.line("client from " + name + " turned away: " + clientName_ + " has the TNC");
      continue;
    }
    client_ = fd;
    clientName_ = name;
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
  ::close(client_);
  client_ = -1;
  toClient_.clear();
  log_.line("client out (" + clientName_ + "): " + why);
}

bool TncService::readClient() {
  if (client_ < 0 || toTnc_.size() >= kHeld) return false;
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
  while (!toTnc_.empty() && tnc_.cts()) {
    const size_t n = std::min(toTnc_.size(), kTncPiece);
    if (!tnc_.write(std::string_view(toTnc_).substr(0, n))) break;
    toTnc_.erase(0, n);
  }
}

void TncService::readTnc() {
  // With no client, or one that asked for a pause, the TNC keeps its
  // output for later, as a TNC does while its terminal holds it off.
  if (client_ < 0 || telnet_.suspended() || toClient_.size() >= kHeld) return;
  const size_t n = std::min(size_t(std::max(tnc_.bytesWaiting(), 0)), kChunk);
  if (n == 0) return;
  std::string data(n, '\0');
  for (char& c : data) c = char(tnc_.readByte());
  if (at_.kind == ServeAt::Kind::rfc2217)
    telnet_.toClient(data, toClient_);
  else
    toClient_ += data;
}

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
  if (tnc_.peer() != peer_) {
    log_.line(tnc_.peer().empty() ? "disconnected from " + peer_ : "connected to " + tnc_.peer());
    peer_ = tnc_.peer();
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
