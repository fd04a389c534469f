// The AX.25 data link of one connection: SABM/UA/DISC/DM with I frames in a
// window of MAXframe modulo 8 (2.0), or SABME with a window of up to 63
// modulo 128, SREJ both ways (frames after a gap kept) and XID (2.2);
// RR/RNR/REJ, poll and final, the timers T1
// (adapted to the measured round trip), T2 and T3, and N2 retries. No I/O of
// its own: frames and the time in, frames and indications out, so that it is
// tested and fuzzed without a modem.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tnc/ax25/ax25_frame.h"
#include "tnc/ax25/ax25_round_trip.h"
#include "tnc/ax25/ax25_xid.h"

namespace nodus {

struct Ax25LinkParams {
  int window = 4;           // MAXframe: I frames sent and not acknowledged, 1-7
  int extendedWindow = 32;  // the same modulo 128, 1-63; 0 speaks 2.0 alone
  double frack = 3.0;       // FRack: T1 in seconds before any round trip is measured
  int retries = 10;         // RETry: N2
  size_t paclen = 128;      // PACLen: the largest I field sent
  double respTime = 0.5;    // T2: an acknowledgement waits this long for more frames
  double check = 300;       // T3: an idle link is polled after this long
  double airRate = 1200;    // HBaud: the TNC's bit rate on the air, until measured
  // The TNC's wait for the channel and its key-up, on average, before the
  // first bit of a frame handed to it: T1 starts as the frame is handed,
  // and FRACK counts from our transmission on the air, as on a TNC-2.
  double keyUp = 0;
};

enum class Ax25LinkState { disconnected, connecting, disconnecting, connected, recovering };

struct Ax25Indication {
  // refused: the station answered our call with DM.
  enum class Kind { connected, disconnected, retryExceeded, refused, data, frmr };
  Kind kind;
  // The station for connected and refused, the bytes for data, the line for
  // the operator for frmr ("FRMR sent: 7F0001").
  std::string text;
};

// What the link's trace tells as it happens: a frame sent, taken or
// discarded (received and not kept), a state entered, a timer started (and
// when it runs out) or run out.
struct Ax25TraceEvent {
  enum class Kind { sent, received, discarded, state, timerStarted, timerExpired };
  Kind kind;
  double time;
  const Ax25Frame* frame = nullptr;  // sent, received and discarded
  bool again = false;                // an I frame sent once more
  Ax25LinkState state = Ax25LinkState::disconnected;
  int timer = 0;  // 1, 2 or 3
  double until = 0;
};
using Ax25Trace = std::function<void(const Ax25TraceEvent&)>;
// One line of text for the event: its time, what it is and its details.
std::string traceLine(const Ax25TraceEvent& e);

class Ax25Link {
 public:
  // `mycall` is our address on this link: MYCALL, or the alias a station
  // called (tnc/ax25/ax25_station.h sorts the frames and makes the links).
  explicit Ax25Link(Ax25Address mycall, Ax25LinkParams params = {});

  const Ax25Address& mycall() const { return mycall_; }
  // Taken by the next connection; the window and PACLEN also at once.
  void setParams(const Ax25LinkParams& params) {
    params_ = params;
    rtt_.assumeRate(params.airRate);
  }
  const Ax25LinkParams& params() const { return params_; }

  // The owner's requests. connect() is ignored unless disconnected; a
  // disconnect waits for the data sent before it to be acknowledged, and a
  // second one while the first is under way ends the link at once.
  void connect(const Ax25Address& remote, const std::vector<Ax25Address>& via, double now);
  void disconnect(double now);
  // A disconnect that drops what waits to go or to be acknowledged: DISC
  // goes now, and the link ends with the station's answer or the retries.
  void hangUp(double now);
  // Drops what was given to send() and has not gone in a frame yet; returns
  // how many bytes.
  size_t dropQueued();
  void send(std::string_view bytes, double now);
  // While busy, I frames are refused with RNR.
  void setBusy(bool busy);

  // A frame for this link; those to another call are left alone.
  void receive(const Ax25Frame& frame, double now);
  // Runs the timers that have expired by now.
  void tick(double now);
  // The nearest timer, or infinity when none runs.
  double nextDeadline() const;

  std::vector<Ax25Frame> takeFrames();
  std::vector<Ax25Indication> takeIndications();

  Ax25LinkState state() const { return state_; }
  const Ax25Address& remote() const { return remote_; }
  // The digipeaters towards the station, in the order frames to it take.
  const std::vector<Ax25Address>& path() const { return path_; }
  // I frames sent and not yet acknowledged.
  int framesOutstanding() const { return (vs_ - va_) & (modulo_ - 1); }
  // Whether a frame with these addresses belongs to a link running modulo
  // 128, so that its control field is two bytes.
  bool extendedFor(const Ax25Frame& addressed) const;
  bool extended() const { return modulo_ == 128; }
  // I frames that may be out and unacknowledged on this link.
  int window() const;
  // Bytes given to send() and not yet acknowledged by the station.
  size_t bytesOutstanding() const;
  // T1 as it stands, for the tests and the status.
  double t1() const { return rtt_.t1(); }
  // Every frame, state and timer from now on goes to `trace`; an empty one
  // stops it.
  void setTrace(Ax25Trace trace) { trace_ = std::move(trace); }

 private:
  enum class Event {
    connectRequest,
    disconnectRequest,
    sabm,
    sabme,
    disc,
    ua,
    dm,
    frmr,
    iFrame,
    rr,
    rnr,
    rej,
    srej,
    xid,
    t1,
    t3
  };

  void handle(Event e, const Ax25Frame* f, double now);
  void onDisconnected(Event e, const Ax25Frame* f, double now);
  void onConnecting(Event e, const Ax25Frame* f, double now);
  void onDisconnecting(Event e, const Ax25Frame* f, double now);
  void onConnected(Event e, const Ax25Frame* f, double now);
  void onRecovering(Event e, const Ax25Frame* f, double now);

  void accept(const Ax25Frame& f, int modulo, double now);
  void resetBy(const Ax25Frame& f, int modulo, double now);
  void receiveIFrame(const Ax25Frame& f, double now);
  void rejectGap(const Ax25Frame& f);
  void keepAfterGap(const Ax25Frame& f);
  void askAgain();
  void askLostAgain(unsigned answered);
  void sendS(Ax25Type type, int nr, bool final);
  // The most I frames the station may send us unacknowledged: what a 2.2
  // link keeps after a gap (our XID's window), 7 modulo 8.
  int receiveWindow() const;
  // Gaps are repaired with SREJ on a 2.2 link whose station takes it.
  bool selective() const { return extended() && peerSrej_; }
  void answerEnquiry(const Ax25Frame& f);
  void answerPoll();
  void acknowledged(int before, bool again, double now);
  bool acknowledge(int nr, double now);
  bool validNr(int nr) const;
  bool resendOne(const Ax25Frame& f, double now);
  bool unheardAtPoll(const Ax25Frame& f, double now) const;
  void resendUnheard(double now);
  int seq(int n) const { return n & (modulo_ - 1); }
  size_t infoLimit() const;
  void sendI(int ns, bool again, double now, bool poll = false);
  void endRecovery(bool goBack, double now);
  void offerXid();
  void offerXidFirst();
  void answerXid(const Ax25Frame& f);
  Ax25Xid ourXid() const;
  void pump(double now);
  void enquire(double now);
  void sendAck(bool final);
  void sendU(Ax25Type type, bool command, bool pf);
  void sendConnectRequest();
  void callAgainWithSabm(double now);
  void sendTo(Ax25Frame f);
  void answerStranger(const Ax25Frame& f);
  void restartT1(double now);
  void startT3(double now);
  void stopTimers();
  void clearLink();
  void enter(Ax25LinkState s);
  void trace(Ax25TraceEvent e) const;
  void traceFrame(Ax25TraceEvent::Kind kind, const Ax25Frame& f, bool again = false) const;
  void traceTimer(int timer, double until) const;
  void startDisconnect(double now);
  void abandon();
  void endLink(Ax25Indication::Kind why, std::string text = {});
  void indicate(Ax25Indication::Kind kind, std::string text = {});
  double initialT1() const;

  Ax25Address mycall_;
  Ax25LinkParams params_;
  Ax25LinkState state_ = Ax25LinkState::disconnected;
  Ax25Address remote_;
  std::vector<Ax25Address> path_;  // digipeaters towards the station

  int modulo_ = 8;
  bool callExtended_ = false;  // our call goes as SABME until a 2.0 station refuses it
  int peerWindow_ = 127;       // what the station's XID said it takes
  bool xidPending_ = false;    // our XID awaits the station's answer
  bool xidDue_ = false;        // our XID goes with the next frame we send
  bool peerSrej_ = true;       // the station takes SREJ, unless its XID said not
  size_t peerInfo_ = kAx25MaxInfo;
  int vs_ = 0, va_ = 0, vr_ = 0;
  int sentTop_ = 0;       // one past the highest N(S) sent since the last reset
  double lastOnAir_ = 0;  // when the TNC will have sent the last I frame handed to it
  int rc_ = 0;
  bool peerBusy_ = false, ownBusy_ = false, rejectSent_ = false;
  bool discPending_ = false;  // DISC once the data is acknowledged
  int unacked_ = 0;           // I frames received and not yet acknowledged
  // What the link holds for one sequence number: the I frame we sent with
  // it, and the station's I frame with it kept after a gap.
  struct Slot {
    std::string sent;  // our I field
    double sentAt = 0;
    bool resent = false;
    double sentAhead = 0;  // bytes the TNC had to send up to this frame
    std::string kept;      // the station's I field, received after a gap
    bool isKept = false;
    // When an SREJ of ours asked for it: 0 for never, else the count of
    // SREJs sent then, so that their order is known.
    unsigned asked = 0;
  };
  std::array<Slot, 128> slots_;
  unsigned asks_ = 0;
  int keptCount_ = 0;
  std::deque<char> queue_;  // bytes not yet in an I frame

  double t1At_, t2At_, t3At_;
  double ackAgainAt_;  // a full window's acknowledgement goes again
  double burstAt_;     // the first burst goes, unless a full window went before
  Ax25RoundTrip rtt_;
  double sabmAt_ = 0;
  double now_ = 0;  // the time of the request or frame being handled
  Ax25Trace trace_;

  std::vector<Ax25Frame> out_;
  std::vector<Ax25Indication> indications_;
};

}  // namespace nodus
