// The AGWPE radio side of the software TNC: a client of an AGWPE server over
// TCP (Direwolf and the other soundcard modems), which runs the AX.25
// connections, one per pair of calls. Turns the server's indications into
// the TNC's events and its outstanding-frame counts into clear-to-send, and
// finds the server again when it goes away.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/failure.h"
#include "platform/link/agw_codec.h"
#include "platform/link/tcp_link.h"
#include "tnc/radio/radio.h"

namespace nodus {

class AgwRadio final : public Radio {
 public:
  // A lost or unreachable server is tried again this often.
  static constexpr double kRetry = 5;
  // While data is outstanding the server is asked for the count this often.
  static constexpr double kPollEvery = 0.1;
  // Clear-to-send drops while more than this many windows (MAXframe) of
  // frames are queued or unacknowledged at the server: enough that the
  // server has a full transmission ready whenever the channel is free
  // (Direwolf sends up to 32 frames at once between two 2.2 stations), and
  // at 9600 bit/s about 10 s of data at the default MAXframe 4, not minutes.
  static constexpr int kWindowsInHand = 8;
  // How long a disconnect waits for the data before it to be acknowledged.
  static constexpr double kDrainLimit = 120;
  // A pass takes at most this much from the server, and only while the TNC
  // has room for what it carries; the rest waits at the server, as the
  // link holds no more than this either.
  static constexpr size_t kReadPerPass = 16384;

  // The link to the server, connected without waiting and again after a
  // loss; output the link cannot queue without waiting means the server
  // does not read (clear-to-send keeps the data itself far below that), and
  // the server is dropped and dialled again. Resolves the host at once (a
  // name that does not resolve throws Failure).
  AgwRadio(std::unique_ptr<TcpLink> server, int radioPort);
  // What the server has not taken yet is dropped, as the link is.
  ~AgwRadio() override;

  void start(RadioEvents& events, double t) override;
  void service(double now) override;
  double deadline() const override;
  void onTime(double t) override;
  void addWaits(WaitSet& w) override;
  bool mycallChanged(double t) override;
  void myaliasChanged(double t) override;
  RadioSide side() const override { return kAgwSide; }
  Connection connect(const Path& to, double t) override;
  void disconnect(Connection c, double t) override;
  void hangUp(Connection c, double t) override;
  bool clearToSend(Connection c) override;
  void sendPacket(Connection c, std::string_view data, double t) override;
  void sendUnproto(const Path& to, std::string_view info, double t) override;
  int framesOutstanding(Connection c) const override;

 private:
  enum class Server { down, connecting, registering, up };

  // One AGWPE connection: our call and the station's name it, as the
  // server's 'C', 'D', 'd' and 'Y' frames do.
  struct Link {
    Connection id;
    std::string local, remote;  // local: MYCALL, or MYALIAS as called
    std::vector<std::string> via;
    bool up = false;  // a connect of ours waits for 'C' until then
    int64_t framesSent = 0, framesAtAsk = 0;
    int64_t framesOutstanding = 0;  // frames the server holds, as last counted
    bool asking = false;            // a 'Y' is on its way
    double nextAsk = 0;
    bool disconnectPending = false;  // 'd' waits for the data to drain
    bool disconnectAsked = false;    // the program asked; asked again, the link ends at once
    double drainUntil = 0;
  };

  void dial(double t);
  // The server is away: `why` follows its address in the operator's note.
  void lost(const std::string& why, double t);
  // The same, when the link itself failed.
  void failed(const std::string& what, double t);
  // Queues a frame from MYcall (or from `from`) for the server.
  void frame(char kind, const std::string& to = {}, std::string data = {}, const std::string& from = {});
  void flushOut(double t);
  void handle(const AgwFrame& f, double t);
  void rawFrame(const AgwFrame& f, double t);
  void linkFrame(const AgwFrame& f, double t);
  void called(const AgwFrame& f, double t);
  Link* find(Connection c);
  const Link* find(Connection c) const;
  // The connection of these two calls; `local` empty matches any of ours.
  Link* find(const std::string& local, const std::string& remote);
  void sendData(Link& l, std::string data);
  void askOutstanding(Link& l);
  void registerAlias();
  void endLink(Connection c, bool retryOut, double t);
  std::string where() const;
  std::string lostText(const Failure& f) const;

  RadioEvents* events_ = nullptr;
  std::unique_ptr<TcpLink> server_;
  int radioPort_;

  Server state_ = Server::down;
  double retryAt_ = 0;
  bool toldDown_ = false;  // the operator knows the server is away
  AgwReader in_;           // the server's frames, as its bytes come
  bool more_ = false;      // the last pass left bytes on the link
  std::string trouble_;    // why the link failed as a frame was queued
  std::string registered_;
  std::string registeredAlias_;  // MYALIAS, when it is not MYCALL

  std::vector<Link> links_;
  Connection lastId_ = kNoConnection;
  Path heardVia_;  // the last call to us heard, with its digipeaters ('C' has none)
};

}  // namespace nodus
