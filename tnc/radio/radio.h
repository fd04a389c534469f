// The radio side of the software TNC: what the TNC-2 command interpreter
// (tnc/tnc2/software_tnc.h) asks of whatever carries its connections (the
// simulated stations, an AGWPE server, a KISS TNC), and what it is told back.
#pragma once
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wait_set.h"
#include "tnc/ax25/ax25_frame.h"
#include "tnc/radio/channel.h"
#include "tnc/radio/tnc_settings.h"

namespace nodus {

// The radio sides, as bits: which of them a TNC command takes effect on.
enum RadioSide : unsigned { kSimSide = 1u, kAgwSide = 2u, kKissSide = 4u, kEverySide = 7u };

struct TncCommand;

// Names one connection from the connect that gives it (or the linkUp of a
// station that called) to its linkDown, and never another after it; 0 names
// none. Every event and request about a connection carries it.
using Connection = uint32_t;
constexpr Connection kNoConnection = 0;

// The TNC's side, called by the radio. Times are on the TNC's clock
// (monotonic seconds); a radio passes the time the event happened, which is
// never later than the `now` of the service or onTime that reports it.
class RadioEvents {
 public:
  virtual ~RadioEvents() = default;
  virtual const TncSettings& settings() const = 0;
  // The radio carries connections from now on (after start, or after it was
  // down): the TNC signs on with `banner` and raises clear-to-send.
  virtual void radioUp(std::string_view banner, double t) = 0;
  // The radio is gone (`why` is one line for the operator): clear-to-send
  // drops, and a connection still up ends as a lost carrier does.
  virtual void radioDown(std::string_view why, double t) = 0;
  // Whether a station that calls may be taken now (a stream is free for
  // it); the radio refuses it otherwise.
  virtual bool takesCall() const { return true; }
  // A station's call the radio refused (no stream free, or CONOK OFF):
  // the TNC tells the operator as it sees fit.
  virtual void callRefused(const Path& who, double t) = 0;
  // Connection `c` is up, whoever started it: a connect's own handle, or a
  // new one for a station that called; `who` with the digipeaters between,
  // when the radio knows them.
  virtual void linkUp(Connection c, const Path& who, double t) = 0;
  // Connection `c` ended, or its connect never came up (`retryOut`); its
  // handle names nothing from now on.
  virtual void linkDown(Connection c, bool retryOut, double t) = 0;
  // Data from the station of connection `c`.
  virtual void received(Connection c, std::string_view data, double t) = 0;
  // False while the TNC holds as much received data as it may: the radio
  // then takes no more from its server, or tells the stations it is busy.
  virtual bool roomForReceived() const { return true; }
  // A frame heard on the channel, or one of our own (`ours`) as it goes out:
  // the TNC keeps the stations heard and shows the frame by its monitor
  // options.
  virtual void heard(const Ax25Frame& f, bool ours, double t) = 0;
  // A line for the operator (ends with CR): about connection `c`, or the
  // radio's own with kNoConnection.
  virtual void note(Connection c, std::string_view line, double t) = 0;
};

// The radio, called by the TNC. It carries any number of connections, each
// named by its handle.
class Radio {
 public:
  virtual ~Radio() = default;

  // The TNC is switched on: the radio starts and reports radioUp (at once or
  // later). `events` outlives the radio.
  virtual void start(RadioEvents& events, double t) = 0;
  // Takes what the device has ready (no waiting) and reports it.
  virtual void service(double now) { (void)now; }
  // The radio's nearest timer (infinity when none) and its expiry.
  virtual double deadline() const = 0;
  virtual void onTime(double t) = 0;
  // The descriptors the program's rests should wake on (the radio's timers
  // are its deadline()).
  virtual void addWaits(WaitSet& w) { (void)w; }

  // MYcall changed (the call is checked); false when the radio refused it.
  virtual bool mycallChanged(double t) {
    (void)t;
    return true;
  }
  // MYALIAS changed (checked, or empty for none).
  virtual void myaliasChanged(double t) { (void)t; }
  // Which radio side this is.
  virtual RadioSide side() const = 0;
  // Starts a connect: its handle, with linkUp or linkDown(retryOut) for it
  // later (never within the call); kNoConnection when the radio cannot
  // connect now.
  virtual Connection connect(const Path& to, double t) = 0;
  // Ends connection `c` (or its connect in progress): linkDown follows, at
  // once or later.
  virtual void disconnect(Connection c, double t) = 0;
  // Ends `c` as switching the TNC off would: what waits to go is dropped
  // and the station is told now; linkDown follows its answer.
  virtual void hangUp(Connection c, double t) { disconnect(c, t); }
  // Drops the program's bytes for `c` that have not gone on the air, nor
  // to a server that sends them, as the program that wrote them went away;
  // returns how many.
  virtual size_t dropUnsent(Connection c) {
    (void)c;
    return 0;
  }
  // A packet for the station of connection `c`: a converse line, CTEXT, or
  // transparent bytes the TNC gathered (see packetises()).
  virtual void sendPacket(Connection c, std::string_view data, double t) = 0;
  // Whether the TNC gathers transparent bytes into packets for this radio
  // (tnc/tnc2/packetiser.h), or hands on each as it comes: a radio without
  // frames (the simulated stations) takes them one at a time.
  virtual bool packetises() const { return true; }
  // A UI frame to `to` (UNPROTO, beacons, ID); a radio without a channel
  // drops it.
  virtual void sendUnproto(const Path& to, std::string_view info, double t) { (void)to, (void)info, (void)t; }
  // Frames sent on connection `c` and not yet acknowledged.
  virtual int framesOutstanding(Connection c) const {
    (void)c;
    return 0;
  }
  // False while the radio has enough of connection `c`'s data in hand (with
  // kNoConnection: while it takes none at all): clear-to-send drops.
  virtual bool clearToSend(Connection c) {
    (void)c;
    return true;
  }
  // Asked while the wire to the program has room: a radio that makes its
  // data on demand (a simulated station's file) makes and reports more;
  // false when it has nothing more now.
  virtual bool produceOnDemand(double t) {
    (void)t;
    return false;
  }
  // The rows of commands the radio adds to the TNC's (TncAction::radio).
  virtual std::span<const TncCommand> commands() const;
  // One of those commands (name in capitals): the answer, without the
  // prompt.
  virtual std::string command(const std::string& name, const std::string& arg, double t) {
    (void)name, (void)arg, (void)t;
    return "EH?";
  }
  // Lines the radio puts at the top of the TNC's help, each ended with CR.
  virtual std::string help() const { return {}; }
  // The channel itself, for another user of the station; null when the
  // radio has none of its own (its server runs the links).
  virtual Channel* channel() { return nullptr; }
};

}  // namespace nodus
