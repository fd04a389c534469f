// The radio side of the software TNC: what the TNC-2 command interpreter
// (tnc/software_tnc.h) asks of whatever carries its connections (the
// simulated stations, an AGWPE server, a KISS TNC), and what it is told back.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/wait_set.h"

namespace nodus {

// The TNC's parameters that a radio side reads; the TNC-2 commands set them.
struct TncSettings {
  std::string mycall = "NOCALL";
  int paclen = 256;  // most data bytes in one frame
  int maxframe = 4;  // frames sent before an acknowledgement is needed
  int emaxframe = 32;  // the same on an AX.25 2.2 link (modulo 128); 0: 2.0 alone
  bool monitor = false;
  // The speed of the line to the program (Alt-2); a KISS TNC on a serial
  // port runs at it too.
  long speed = 9600;
  // Radio timing and the AX.25 timers, in the TNC-2's units: used where
  // NODUS runs the AX.25 link itself (KISS).
  int txdelay = 30;   // TXdelay, 10 ms: key-up before the data
  int persist = 63;   // PErsist, 0-255: the chance to send in a free slot
  int slottime = 10;  // SLottime, 10 ms
  int frack = 3;      // FRack, seconds: T1 before a round trip is measured
  int retry = 10;     // RETry: N2
  int resptime = 5;   // RESptime, 100 ms: T2
  int check = 30;     // CHeck, 10 s: T3
};

// Whom to connect to: the station and up to eight digipeaters, all checked
// calls in capitals.
struct Path {
  std::string call;
  std::vector<std::string> via;
};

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
  // A connection is up, whoever started it.
  virtual void linkUp(const std::string& call, double t) = 0;
  // The connection ended, or a connect never came up (`retryOut`).
  virtual void linkDown(bool retryOut, double t) = 0;
  // Data from the connected station.
  virtual void received(std::string_view data, double t) = 0;
  // A frame heard on the channel, as text; shown while MONitor is ON.
  virtual void monitored(std::string_view text, double t) = 0;
  // A line of the radio's own for the operator (ends with CR).
  virtual void note(std::string_view line, double t) = 0;
};

// The radio, called by the TNC. One connection at a time, as a TNC-2 has.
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
  // MONitor changed.
  virtual void monitorChanged(double t) { (void)t; }
  // Starts a connect: linkUp or linkDown(true) follows.
  virtual void connect(const Path& to, double t) = 0;
  // Ends the connection (or the connect in progress): linkDown follows.
  virtual void disconnect(double t) = 0;
  // One byte for the connected station.
  virtual void send(uint8_t b, double t) = 0;
  // False while the radio has enough data in hand: clear-to-send drops.
  virtual bool clearToSend() { return true; }
  // Asked while the wire to the program has room: a radio that makes its
  // data on demand (a simulated station's file) reports more; false when it
  // has nothing more now.
  virtual bool pump(double t) {
    (void)t;
    return false;
  }
  // A command the TNC does not know (name in capitals); the answer, without
  // the prompt, or nothing when the radio does not know it either.
  virtual std::optional<std::string> command(const std::string& name, const std::string& arg, double t) {
    (void)name, (void)arg, (void)t;
    return std::nullopt;
  }
  // Lines the radio adds to the TNC's help, each ended with CR.
  virtual std::string help() const { return {}; }
};

}  // namespace nodus
