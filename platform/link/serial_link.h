// The link to the TNC: a serial device, a serial port over RFC 2217, or the
// built-in simulated TNC. Subsystems see only this interface.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "platform/wait_set.h"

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
  // Whether a write now would be queued without waiting: a caller that
  // would rather drop its bytes than wait (frames, which are sent again)
  // asks first.
  virtual bool writable() { return cts(); }

  virtual bool cts() = 0;
  virtual bool dcd() = 0;
  // Why clear-to-send is off, for the operator, when the link knows better
  // than a cable would tell (a TNC in software whose radio is away); empty
  // otherwise.
  virtual std::string whyNoCts() const { return {}; }

  // Adds what a rest must wake for on this link's behalf: its descriptors
  // (input, and output it still has to push out) and the monotonic time of
  // its next event of its own (a byte due on a paced wire, a timer). What the
  // link took in since the last rest (bytes, a modem-line report), when the
  // descriptor is drained already, ends the next rest at once: the caller has
  // not looked at it yet. A link whose events come from a thread writes the
  // wake-up descriptor (platform/wakeup.h) instead.
  virtual void addWaits(WaitSet&) {}
};

// Parses the speed out of a settings text ("com1:9600,n,8,1,..."); 0 when the
// text holds no usable number.
long speedFromSettings(const std::string& settings);

}  // namespace nodus
