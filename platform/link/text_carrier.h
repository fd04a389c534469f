// The carrier of a TNC whose cable has no DCD wire, taken from what the TNC
// prints: a link around the link to the TNC that reads its connect and
// disconnect messages as they pass, and keeps every byte. The TNC prints a
// message where its output stands, so a disconnect may follow the station's
// last byte on the same line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/clock.h"
#include "platform/link/serial_link.h"

namespace nodus {

// Where dcd() comes from: the modem line, or the TNC's messages.
enum class CarrierSource { dcd, text };

// What the start of a line of the TNC's output says; after its command
// prompt a message may follow on the same line.
enum class TncMessage { none, partial, connect, disconnect, prompt };

// The start of a line (from its first byte) against the TNC's messages:
// partial while it may still become one.
TncMessage matchTncMessage(std::string_view lineStart);

class TextCarrierLink final : public SerialLink {
 public:
  // A disconnect message takes the carrier down once the line has stayed
  // silent this long after it (or after the TNC's prompt that follows it).
  // Any other byte meanwhile means the words were data of a transfer. While
  // the carrier is on the message counts anywhere in a line.
  static constexpr double kSilence = 2.0;
  // The start of a line that may be a message is held back until it is
  // decided, or this long when nothing follows it.
  static constexpr double kHoldLimit = 0.5;
  // Bytes taken from the inner link and not yet read; beyond this the inner
  // link keeps them.
  static constexpr size_t kReceiveLimit = size_t(1) << 20;

  TextCarrierLink(SerialLink& inner, Clock& clock, CarrierSource source)
      : inner_(inner), clock_(clock), source_(source) {}

  void open(const std::string& settings) override;
  void close() override;
  bool isOpen() const override { return inner_.isOpen(); }
  void service() override;
  int bytesWaiting() override;
  uint8_t readByte() override;
  bool write(std::string_view bytes) override;
  bool cts() override { return inner_.cts(); }
  std::string whyNoCts() const override { return inner_.whyNoCts(); }
  bool dcd() override;
  // The inner link's waits while the queue has room, and the end of the
  // silence or the hold that decides what is held back.
  void addWaits(WaitSet& w) override;

  CarrierSource source() const { return source_; }
  // With the carrier from DCD: true when a connect message was printed at
  // least `seconds` ago and DCD has not come on since; only the first time.
  bool connectWithoutDcd(double seconds);
  // When connectWithoutDcd(seconds) turns true if nothing changes first.
  double connectWithoutDcdAt(double seconds) const;

 private:
  void pull();
  void take(uint8_t b, double now);
  // line_ is a message: what it changes.
  void onMessage(TncMessage message, double now);
  // The held tail of a possible message when silence has decided it.
  void settle(double now);
  // Everything but the last `held` bytes may be read.
  void release(size_t held = 0) {
    const size_t upTo = queue_.size() - held;
    released_ = released_ || readable_ != upTo;
    readable_ = upTo;
    dropUnreported_ = false;
  }
  bool afterDisconnect(uint8_t b);
  bool atLineStartAfterDisconnect() const;

  SerialLink& inner_;
  Clock& clock_;
  CarrierSource source_;

  std::deque<uint8_t> queue_;
  size_t readable_ = 0;    // bytes at the front of queue_ that may be read
  bool released_ = false;  // readable_ grew since the last rest
  std::string line_;       // the held bytes that may begin a message, at the end of queue_
  bool lineStart_ = true;  // line_ begins a line: every message counts, not the disconnect alone
  double lastArrival_ = 0;

  bool carrier_ = false;
  bool dropPending_ = false;     // a disconnect message waits for its silence
  bool dropUnreported_ = false;  // the carrier went, its message is still held
  enum class After { restOfLine, lineEnd, prompt } after_ = After::restOfLine;
  size_t afterCount_ = 0;
  // The program wrote three Ctrl-C: the TNC is in command mode, where no
  // transfer runs, so its disconnect message is taken at once.
  int etxRun_ = 0;
  bool commandMode_ = false;
  double connectAt_ = -1;  // the last connect message not yet followed by DCD
  bool connectWithoutDcdTold_ = false;
};

}  // namespace nodus
