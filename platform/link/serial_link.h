// The link to the TNC: a serial device, a serial port over RFC 2217, or the
// built-in simulated TNC. Subsystems see only this interface.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace nodus {

class SerialLink {
 public:
  virtual ~SerialLink() = default;

  // Opens with the settings text "com1:9600,n,8,1,cs2500,...". A speed the
  // port cannot use, or a device that cannot be opened, throws Failure.
  virtual void open(const std::string& settings) = 0;
  virtual void close() = 0;
  virtual bool isOpen() const = 0;

  // Moves whatever the device has ready into the receive queue, and pushes
  // out pending output. Called by every wait of the program.
  virtual void service() = 0;

  // Bytes in the receive queue (after servicing the device).
  virtual int bytesWaiting() = 0;
  // Takes one byte from the receive queue; call only when bytesWaiting() > 0.
  virtual uint8_t readByte() = 0;

  // Queues bytes for output. Returns false when clear-to-send stayed off for
  // the 2500 ms write limit (the device time-out); nothing was queued then.
  virtual bool write(std::string_view bytes) = 0;

  virtual bool cts() = 0;
  virtual bool dcd() = 0;

  // File descriptor to wait on for input, or -1 when the link has none.
  virtual int pollFd() const { return -1; }
};

// Parses the speed out of a settings text ("com1:9600,n,8,1,..."); 0 when the
// text holds no usable number.
long speedFromSettings(const std::string& settings);

}  // namespace nodus
