// What the serial device and the RFC 2217 link share: the descriptor, the
// bounded receive queue, the output buffer with the clear-to-send wait of
// every write, and the link closing itself when the device vanishes.
#pragma once
#include <sys/types.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/link/serial_link.h"

namespace nodus {

class FdLink : public SerialLink {
 public:
  // The receive queue stops taking bytes from the device at this size; the
  // device then holds the rest (nothing is dropped).
  static constexpr size_t kReceiveLimit = size_t(1) << 20;
  // One service takes at most this much from the device, so that a peer
  // sending without pause cannot keep the program in it.
  static constexpr size_t kReadPerPass = 65536;
  // A write waits while this much output is still unsent (the transmit queue).
  static constexpr size_t kTransmitQueue = 10000;
  static constexpr double kClearToSendWait = 2.5;

  // Pushes out what is still queued (while the device takes it), then closes.
  void close() final;
  bool isOpen() const final { return fd_ >= 0; }
  void service() final;
  int bytesWaiting() final;
  uint8_t readByte() final;
  bool write(std::string_view bytes) final;
  bool writable() final { return out_.size() < kTransmitQueue && cts(); }
  bool cts() final;
  bool dcd() final;
  // Input while the receive queue has room (a full one would wake every rest
  // for bytes nobody reads), output while some is still unsent; at once when
  // the device gave something since the last rest (data or a line report).
  void addWaits(WaitSet& w) override;

  // With hardware flow control off (a cable without the CTS wire) the TNC's
  // CTS is not looked at: it counts as on, and output goes at the line speed.
  void setHardwareFlow(bool on) { hardwareFlow_ = on; }
  bool hardwareFlow() const { return hardwareFlow_; }
  // A reader that takes bytes only as it has room for them sets a smaller
  // queue, so that the rest waits at the device and not in memory.
  void setReceiveLimit(size_t bytes) { receiveLimit_ = bytes; }

 protected:
  explicit FdLink(Clock& clock) : clock_(clock) {}

  // Raw bytes from the device; the implementation passes the data on with
  // queueReceived().
  virtual void received(const char* bytes, size_t size) = 0;
  // Turns data into the bytes that go on the wire.
  virtual void encode(std::string_view data, std::string& wire) { wire.append(data); }
  virtual ssize_t sendToDevice(const char* bytes, size_t size);
  virtual bool lineCts() = 0;
  virtual bool lineDcd() = 0;
  // Called by close() just before the descriptor goes.
  virtual void released() {}
  // A link whose input makes replies reads nothing while its output queue is
  // full, so that a peer that does not read cannot grow that queue.
  virtual bool repliesToInput() const { return false; }

  // Takes over an open, configured descriptor.
  void adopt(int fd) { fd_ = fd; }
  int fd() const { return fd_; }
  void queueReceived(const char* bytes, size_t size);
  // Bytes for the wire that bypass the clear-to-send wait (protocol replies);
  // reading waits while the queue is full (repliesToInput).
  void queueRaw(std::string_view wire) { out_.append(wire); }
  // Services the device and rests until done() holds or `seconds` have
  // passed; false on the time-out.
  bool serviceUntil(const std::function<bool()>& done, double seconds);
  // Closes at once, dropping what is queued either way.
  void release();
  // Closes the link and reports the device as gone.
  [[noreturn]] void vanished(const std::string& why);

  Clock& clock_;

 private:
  size_t queued() const { return rx_.size() - rxHead_; }
  bool mayRead() const {
    return queued() < receiveLimit_ && !(repliesToInput() && out_.size() >= kTransmitQueue);
  }

  int fd_ = -1;
  bool hardwareFlow_ = true;
  size_t receiveLimit_ = kReceiveLimit;
  std::vector<char> rx_;
  size_t rxHead_ = 0;
  std::string out_;
  bool news_ = false;
};

}  // namespace nodus
