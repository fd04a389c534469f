// The receive queue, the output buffer and the clear-to-send wait shared by the
// serial device and the RFC 2217 link.
#include "platform/link/fd_link.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "base/failure.h"

namespace nodus {

void FdLink::close() {
  if (fd_ < 0) return;
  // Best effort: close() also runs in destructors, and a device that
  // vanishes meanwhile has closed the link already.
  try {
    serviceUntil([&] { return out_.empty(); }, kClearToSendWait);
  } catch (...) {
  }
  release();
}

void FdLink::release() {
  if (fd_ < 0) return;
  released();
  ::close(fd_);
  fd_ = -1;
  rx_.clear();
  rxHead_ = 0;
  out_.clear();
}

void FdLink::vanished(const std::string& why) {
  release();
  throw Failure(err::deviceFault, why);
}

ssize_t FdLink::sendToDevice(const char* bytes, size_t size) { return ::write(fd_, bytes, size); }

void FdLink::service() {
  char buf[4096];
  for (size_t taken = 0; fd_ >= 0 && taken < kReadPerPass && mayRead();) {
    size_t want = std::min(sizeof buf, receiveLimit_ - queued());
    ssize_t got = ::read(fd_, buf, want);
    if (got > 0) {
      news_ = true;
      taken += size_t(got);
      received(buf, size_t(got));
      if (size_t(got) < want) break;  // drained: spare the extra call
    } else if (got == 0) {
      vanished("the TNC link was closed by the other end");
    } else if (errno == EINTR) {
      continue;
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      break;
    } else {
      vanished(std::string("the TNC link failed: ") + std::strerror(errno));
    }
  }
  while (fd_ >= 0 && !out_.empty()) {
    ssize_t put = sendToDevice(out_.data(), out_.size());
    if (put > 0) {
      out_.erase(0, size_t(put));
    } else if (put < 0 && errno == EINTR) {
      continue;
    } else if (put < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      vanished(std::string("the TNC link failed: ") + std::strerror(put < 0 ? errno : EIO));
    }
  }
}

void FdLink::queueReceived(const char* bytes, size_t size) {
  // Reuse the front of the buffer once half of it has been read.
  if (rxHead_ > 0 && rxHead_ >= rx_.size() / 2) {
    rx_.erase(rx_.begin(), rx_.begin() + std::ptrdiff_t(rxHead_));
    rxHead_ = 0;
  }
  rx_.insert(rx_.end(), bytes, bytes + size);
}

int FdLink::bytesWaiting() {
  if (queued() == 0) service();
  return int(queued());
}

uint8_t FdLink::readByte() {
  if (queued() == 0) throw std::logic_error("readByte on an empty link queue");
  return uint8_t(rx_[rxHead_++]);
}

bool FdLink::serviceUntil(const std::function<bool()>& done, double seconds) {
  double deadline = clock_.monotonicSeconds() + seconds;
  for (;;) {
    if (done()) return true;
    service();
    if (done()) return true;
    if (clock_.monotonicSeconds() >= deadline) return false;
    WaitSet w;
    addWaits(w);
    w.wakeAt(deadline);
    clock_.rest(w);
  }
}

bool FdLink::write(std::string_view bytes) {
  if (fd_ < 0) throw Failure(err::deviceUnavailable, "the TNC link is not open");
  // Room and clear-to-send, the common case, need no clock and no wait.
  auto ready = [&] { return writable(); };
  if (!ready() && !serviceUntil(ready, kClearToSendWait)) return false;
  encode(bytes, out_);
  return true;
}

bool FdLink::cts() { return fd_ >= 0 && (!hardwareFlow_ || lineCts()); }

bool FdLink::dcd() { return fd_ >= 0 && lineDcd(); }

void FdLink::addWaits(WaitSet& w) {
  if (std::exchange(news_, false)) w.wakeAt(0);
  const short events = short((mayRead() ? POLLIN : 0) | (out_.empty() ? 0 : POLLOUT));
  if (events != 0) w.watch(fd_, events);
}

}  // namespace nodus
