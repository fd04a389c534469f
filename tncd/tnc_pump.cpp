// The byte pump of a served port: each way a bounded hold, the TNC fed only
// what it takes at once, and the client's Telnet answered on its way in.
#include "tncd/tnc_pump.h"

#include <algorithm>

namespace nodus {

namespace {
// What one pass moves at most from the TNC, so that neither side starves.
constexpr size_t kChunk = 4096;
// The TNC takes the client's bytes in pieces of this size while it is clear
// to send.
constexpr size_t kTncPiece = 256;
}  // namespace

TncPump::TncPump(SoftwareTnc& tnc, bool telnet, ServeLog log) : tnc_(tnc), telnet_(telnet), log_(log) {}

void TncPump::start() {
  client_ = true;
  toClient_.clear();
  if (!telnet_) return;
  toClient_ = server_.start();
  server_.modemLines(clearToSend(), tnc_.dcd(), toClient_);
}

void TncPump::stop() {
  client_ = false;
  toClient_.clear();
  toTnc_.clear();
}

bool TncPump::reading() const {
  // Telnet's answers count against the bytes held for the client, so that a
  // client that asks and does not read is not answered without end.
  return toTnc_.size() < kHeld && (!telnet_ || toClient_.size() < kHeld);
}

void TncPump::fromClient(std::string_view bytes) {
  if (!telnet_) {
    toTnc_.append(bytes);
    return;
  }
  const long speed = server_.speed();
  server_.fromClient(bytes, toTnc_, toClient_);
  if (server_.speed() != speed) log_.detail("the client set " + std::to_string(server_.speed()) + " bit/s");
}

void TncPump::feedTnc() {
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

void TncPump::readTnc() {
  // With no client, or one that asked for a pause or dropped its RTS, the
  // TNC keeps its output for later, as a TNC does while its terminal holds
  // it off.
  if (!client_ || clientHoldsOff() || toClient_.size() >= kHeld) return;
  const size_t n = std::min(size_t(std::max(tnc_.bytesWaiting(), 0)), kChunk);
  if (n == 0) return;
  std::string data(n, '\0');
  for (char& c : data) c = char(tnc_.readByte());
  if (telnet_)
    server_.toClient(data, toClient_);
  else
    toClient_ += data;
}

bool TncPump::moreFromTnc() {
  return client_ && !clientHoldsOff() && toClient_.size() < kHeld && tnc_.bytesWaiting() > 0;
}

size_t TncPump::dropUnsent() {
  const size_t dropped = toTnc_.size() + tnc_.dropInput();
  toTnc_.clear();
  return dropped;
}

bool TncPump::clientHoldsOff() const { return server_.suspended() || !server_.rtsOn(); }

// The client's CTS: the TNC takes characters while its radio side is away
// (and answers them at "cmd:"), but a program that watches the line learns
// from it, as from a TNC-2 switched off, that nothing goes on the air.
bool TncPump::clearToSend() { return tnc_.cts() && tnc_.radioIsUp(); }

void TncPump::followLines() {
  if (tnc_.radioIsUp() != radioUp_) {
    radioUp_ = tnc_.radioIsUp();
    const std::string why = tnc_.whyNoCts();
    log_.line(radioUp_ ? "radio side up" : "radio side down" + (why.empty() ? "" : ": " + why));
  }
  if (tnc_.peers() != peer_) {
    log_.line(tnc_.peers().empty() ? "disconnected from " + peer_ : "connected to " + tnc_.peers());
    peer_ = tnc_.peers();
  }
  if (client_ && telnet_) server_.modemLines(clearToSend(), tnc_.dcd(), toClient_);
}

}  // namespace nodus
