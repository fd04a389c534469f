// The served port's loop: clients taken one at a time (the allow list, the
// TNC in use, a client gone or idle), the pump between client and TNC each
// pass, and the end of the service.
#include "tncd/serve.h"

#include <poll.h>

#include <utility>

#include "platform/signals.h"
#include "tncd/shutdown.h"

namespace nodus {

namespace {
// What one pass reads from the client at most, so that neither side starves.
constexpr size_t kChunk = 4096;
// The most read from a client's socket as it is let go, to count it.
constexpr size_t kDrainMost = size_t(1) << 24;
}  // namespace

TncService::TncService(SoftwareTnc& tnc, Clock& clock, const std::optional<ServeAt>& at, ServeLog log,
                       ServeLimits limits)
    : tnc_(tnc),
      clock_(clock),
      at_(at.value_or(ServeAt{})),
      log_(log),
      limits_(std::move(limits)),
      pump_(tnc, at_.kind == ServeAt::Kind::rfc2217, log) {
  if (!at) return;
  if (at_.kind == ServeAt::Kind::pty) {
    pty_ = std::make_unique<PtyPort>(at_.path);
    client_ = ServedClient(*pty_);
    pump_.start();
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

void TncService::run(const std::function<void(WaitSet&)>& alongside) {
  while (!terminationRequested()) {
    WaitSet w = pass();
    if (alongside) alongside(w);
    clock_.rest(w);
  }
  end();
}

void TncService::end() {
  listener_.reset();
  if (const size_t dropped = pump_.dropUnsent(); dropped > 0)
    log_.line("ending: " + std::to_string(dropped) + " bytes of the client's not sent");
  if (!tnc_.peers().empty()) {
    log_.line("ending the connection with " + tnc_.peers());
    tnc_.hangUp();
    if (!awaitOnAir(tnc_, clock_, kHangUpWait, [this] { return tnc_.peers().empty(); }))
      log_.line("the connection did not end in time");
  }
  pump_.followLines();
  writeClient();
}

WaitSet TncService::pass() {
  tnc_.service();
  acceptClient();
  readClient();
  pump_.feedTnc();
  pump_.readTnc();
  pump_.followLines();
  writeClient();

  if (client_.present() && !pty_) {
    // A client held back by the TNC has sent; it is not idle while it waits.
    if (pump_.heldBack()) heardAt_ = clock_.monotonicSeconds();
    if (clientLeft())
      dropClient("it closed the connection");
    else if (limits_.idle > 0 && clock_.monotonicSeconds() >= heardAt_ + limits_.idle)
      dropClient("idle for " + std::to_string(int(limits_.idle)) + " s");
  }

  WaitSet w;
  tnc_.addWaits(w);
  if (listener_) w.watch(listener_->fd());
  if (client_.present()) {
    // What the TNC holds beyond one pass's share is taken at once.
    if (pump_.moreFromTnc()) w.wakeAt(0);
    // A client held back is still watched for its going.
    const short events = short((pump_.reading() ? POLLIN
                                : pty_          ? 0
                                                : POLLRDHUP) |
                               (pump_.toClient().empty() ? 0 : POLLOUT));
    if (events) w.watch(client_.fd(), events);
    if (limits_.idle > 0 && !pty_) w.wakeAt(heardAt_ + limits_.idle);
  }
  return w;
}

bool TncService::clientLeft() const {
  if (pump_.reading()) return false;  // its close is read as such
  return client_.hungUp();
}

void TncService::acceptClient() {
  if (!listener_) return;
  std::string name, host;
  for (int fd; (fd = listener_->accept(name, host)) >= 0;) {
    ServedClient comer(fd);
    if (!limits_.allow.allows(host)) {
      comer.close();
      log_.line("client from " + name + " refused: not in --allow");
      continue;
    }
    // A client that closed and came straight back (a program that probes
    // the port, then opens it) is seen gone before the newcomer is judged,
    // held back or not.
    while (client_.present() && readClient()) {
    }
    if (client_.present() && clientLeft()) dropClient("it closed the connection");
    if (client_.present()) {
      // One program at a time, as on a cable; who holds it is no stranger's
      // business.
      std::string why;
      (void)comer.write("nodus-tnc: the TNC is in use; try again later\r\n", why);
      comer.close();
      log_.line("client from " + name + " turned away: " + clientName_ + " has the TNC");
      continue;
    }
    client_ = std::move(comer);
    clientName_ = name;
    heardAt_ = clock_.monotonicSeconds();
    log_.line("client in from " + name);
    pump_.start();
  }
}

void TncService::dropClient(const std::string& why) {
  if (pty_) return;
  // What it wrote and the TNC has not taken goes with it, so that the next
  // client finds the TNC as it is, not busy with the last one's bytes.
  const size_t unsent = pump_.dropUnsent() + client_.drain(kDrainMost);
  client_.close();
  pump_.stop();
  log_.line("client out (" + clientName_ + "): " + why +
            (unsent ? "; " + std::to_string(unsent) + " bytes it sent dropped unsent" : ""));
}

bool TncService::readClient() {
  if (!client_.present() || !pump_.reading()) return false;
  std::string bytes, why;
  switch (client_.read(bytes, kChunk, why)) {
    case ServedClient::Read::closed:
      dropClient("it closed the connection");
      return false;
    case ServedClient::Read::failed:
      dropClient(why);
      return false;
    case ServedClient::Read::none:
      return false;
    case ServedClient::Read::data:
      break;
  }
  heardAt_ = clock_.monotonicSeconds();
  pump_.fromClient(bytes);
  return true;
}

void TncService::writeClient() {
  while (client_.present() && !pump_.toClient().empty()) {
    std::string why;
    const long put = client_.write(pump_.toClient(), why);
    if (put < 0) dropClient(why);
    if (put <= 0) return;
    pump_.sent(size_t(put));
  }
}

}  // namespace nodus
