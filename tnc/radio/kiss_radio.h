// The KISS radio side of the software TNC: a KISS TNC on a serial port, or a
// KISS server over TCP, moves raw AX.25 frames, and NODUS runs the AX.25
// link itself (tnc/ax25/ax25_station.h). Sends the TNC its timing at start and
// when a command changes it, tells the TNC every frame heard and sent, and
// finds the device again when it goes away.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "platform/link/serial_link.h"
#include "tnc/ax25/ax25_station.h"
#include "tnc/radio/air_pacer.h"
#include "tnc/radio/kiss.h"
#include "tnc/radio/radio.h"

namespace nodus {

class KissRadio final : public Radio, public Channel {
 public:
  // A lost or unreachable device is tried again this often.
  static constexpr double kRetry = 5;
  // Clear-to-send drops while more than this many windows of data are not
  // yet acknowledged.
  static constexpr int kWindowsInHand = 2;
  // A pass takes at most this much from the device; the rest waits there.
  static constexpr size_t kReadPerPass = 16384;

  using Device = std::function<std::unique_ptr<SerialLink>()>;
  // `device` makes the link to the TNC each time it is opened; `where` names
  // it for the operator; a serial device follows the speed of Alt-2.
  KissRadio(Device device, std::string where, bool serial, int kissPort = 0);

  void start(RadioEvents& events, double t) override;
  void service(double now) override;
  double deadline() const override;
  void onTime(double t) override;
  void addWaits(WaitSet& w) override;
  bool mycallChanged(double t) override;
  Connection connect(const Path& to, double t) override;
  void disconnect(Connection c, double t) override;
  void hangUp(Connection c, double t) override;
  size_t dropUnsent(Connection c) override;
  bool clearToSend(Connection c) override;
  RadioSide side() const override { return kKissSide; }
  void sendPacket(Connection c, std::string_view data, double t) override;
  void sendUnproto(const Path& to, std::string_view info, double t) override;
  int framesOutstanding(Connection c) const override;
  Channel* channel() override { return this; }

  // Channel
  void share(ChannelUser* user) override;
  bool channelUp() const override { return device_ != nullptr; }
  void transmit(const Ax25Frame& f, double t) override { transmit(std::vector<Ax25Frame>{f}, t); }
  const TncSettings& settings() const override { return events_->settings(); }
  Ax25Handle linkConnect(const Ax25Address& local, const Ax25Address& remote,
                         const std::vector<Ax25Address>& via, double t) override;
  void linkDisconnect(Ax25Handle h, double t) override;
  void linkSend(Ax25Handle h, std::string_view data, double t) override;
  void linkBusy(Ax25Handle h, bool busy, double t) override;
  const Ax25Link* link(Ax25Handle h) const override { return station_.link(h); }

  // Frames from the device that were no AX.25 frame (or no KISS frame).
  uint64_t malformed() const { return malformed_ + decoder_.dropped(); }

 private:
  void dial(double t);
  void lost(const std::string& why, double t);
  void heard(const std::string& bytes, double t);
  void transmit(std::vector<Ax25Frame> frames, double t);
  void release(double t);
  void handOver(const std::vector<Ax25Frame>& frames, double t);
  void flush(double t);
  void follow(double t);
  Ax25LinkParams linkParams() const;
  AirTiming airTiming() const;

  Device makeDevice_;
  std::string where_;
  bool serial_;
  int kissPort_;
  RadioEvents* events_ = nullptr;
  ChannelUser* user_ = nullptr;
  std::set<Ax25Handle> userLinks_;  // the links of the channel's other user
  std::unique_ptr<SerialLink> device_;
  long openSpeed_ = 0;
  double retryAt_ = 0;
  bool toldDown_ = false;

  KissDecoder decoder_;
  AirPacer air_;
  // A connection is its link's handle.
  Ax25Station station_;
  uint64_t malformed_ = 0;
  bool more_ = false;  // the last pass left bytes in the device
  // What the TNC was last told, to send it again only when changed.
  int sentTxdelay_ = -1, sentPersist_ = -1, sentSlottime_ = -1, sentTxtail_ = -1;
};

}  // namespace nodus
