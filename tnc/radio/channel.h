// The radio channel under the TNC shared with another user of the same
// station (nodus-tnc's AGWPE clients): every frame heard and sent, frames of
// its own sent raw, and connections on the station's links from and to the
// calls it holds, beside the TNC's own.
#pragma once
#include <string_view>
#include <vector>

#include "tnc/ax25/ax25_frame.h"
#include "tnc/ax25/ax25_station.h"

namespace nodus {

struct TncSettings;

class ChannelUser {
 public:
  virtual ~ChannelUser() = default;
  // Every frame heard on the channel, and ours as they go out; `bytes` as
  // they are on the air.
  virtual void frame(const Ax25Frame& f, std::string_view bytes, bool ours, double t) = 0;
  // Whether `call` is one of the user's: a call to it makes a link of the
  // user's.
  virtual bool holds(const Ax25Address& call) const = 0;
  // What one of the user's links tells: a call taken, a connect made, data,
  // the end.
  virtual void linkEvent(const Ax25StationEvent& e, double t) = 0;
};

class Channel {
 public:
  virtual ~Channel() = default;
  // From now on `user` (null: none) hears the frames and holds its calls.
  virtual void share(ChannelUser* user) = 0;
  // False while the device is away: what is sent is lost.
  virtual bool channelUp() const = 0;
  // A frame on the air as it stands, shown to the TNC as one of its own.
  virtual void transmit(const Ax25Frame& f, double t) = 0;
  // The TNC's parameters (the link's, the radio timing).
  virtual const TncSettings& settings() const = 0;

  // The user's connections: a connect from one of its calls gives the
  // link's handle (0 while the device is away); its events go to the user.
  virtual Ax25Handle linkConnect(const Ax25Address& local, const Ax25Address& remote,
                                 const std::vector<Ax25Address>& via, double t) = 0;
  virtual void linkDisconnect(Ax25Handle h, double t) = 0;
  virtual void linkSend(Ax25Handle h, std::string_view data, double t) = 0;
  // While `busy`, the station is told to wait (RNR) on that link.
  virtual void linkBusy(Ax25Handle h, bool busy, double t) = 0;
  // The link, or null once it has ended.
  virtual const Ax25Link* link(Ax25Handle h) const = 0;
};

}  // namespace nodus
