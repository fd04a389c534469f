// The AGWPE radio side of the software TNC: a client of an AGWPE server over
// TCP (Direwolf and the other soundcard modems), which runs the AX.25
// connection. Turns the server's indications into the TNC's events and its
// outstanding-frame count into clear-to-send, and finds the server again
// when it goes away.
#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <string>

#include "platform/link/agw_codec.h"
#include "tnc/radio.h"

namespace nodus {

// "agw://HOST[:PORT][/N]": the server (port 8000 when left out) and its
// radio port N, counted from 0; false for anything else.
bool parseAgwUrl(const std::string& url, std::string& host, int& port, int& radioPort);

class AgwRadio final : public Radio {
 public:
  // A lost or unreachable server is tried again this often.
  static constexpr double kRetry = 5;
  // Bytes from the program wait this long for more before a 'D' shorter than
  // PACLEN goes out, so that a packet written in pieces travels whole.
  static constexpr double kGather = 0.05;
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
  // has room for what it carries; the rest waits in the socket.
  static constexpr size_t kReadPerPass = 16384;
  // Output beyond this means the server does not read: it is dropped and
  // dialled again. Clear-to-send keeps the data itself far below it.
  static constexpr size_t kOutLimit = 65536;

  // Resolves the host at once (a name that does not resolve throws Failure).
  AgwRadio(const std::string& host, int port, int radioPort);
  ~AgwRadio() override;

  void start(RadioEvents& events, double t) override;
  void service(double now) override;
  double deadline() const override;
  void onTime(double t) override;
  void addWaits(WaitSet& w) override;
  bool mycallChanged(double t) override;
  void myaliasChanged(double t) override;
  RadioSide side() const override { return kAgwSide; }
  void connect(const Path& to, double t) override;
  void disconnect(double t) override;
  void send(uint8_t b, double t) override;
  bool clearToSend() override;
  void sendPacket(std::string_view data, double t) override;
  void sendUnproto(const Path& to, std::string_view info, double t) override;
  int outstanding() const override;

 private:
  enum class Server { down, connecting, registering, up };

  void dial(double t);
  void lost(const std::string& why, double t);
  // Queues a frame from MYcall (or from `from`) for the server.
  void frame(char kind, const std::string& to = {}, std::string data = {}, const std::string& from = {});
  void flushOut(double t);
  void handle(const AgwFrame& f, double t);
  void rawFrame(const AgwFrame& f, double t);
  void sendData(size_t size, double t);
  void askOutstanding(double t);
  void registerAlias();
  void forgetLink();
  void endLink(bool retryOut, double t);
  std::string where() const;

  RadioEvents* events_ = nullptr;
  sockaddr_storage address_{};
  socklen_t addressSize_ = 0;
  std::string host_;
  int port_, radioPort_;

  Server server_ = Server::down;
  int fd_ = -1;
  double retryAt_ = 0;
  bool toldDown_ = false;  // the operator knows the server is away
  std::string in_, out_;   // bytes from and to the server
  std::string registered_;
  std::string registeredAlias_;  // MYALIAS, when it is not MYCALL

  std::string calling_, peer_;  // a connect in progress, the connected station
  std::string local_;           // our call on the connection: MYCALL, or MYALIAS as called
  std::vector<std::string> callingVia_;
  Path heardVia_;       // the last call to us heard, with its digipeaters ('C' has none)
  std::string gather_;  // bytes from the program not yet in a 'D'
  double lastByteAt_ = 0;
  int64_t framesSent_ = 0, framesAtAsk_ = 0;
  int64_t outstanding_ = 0;  // frames the server holds, as last counted
  bool asking_ = false;      // a 'Y' is on its way
  double nextAsk_ = 0;
  bool disconnectPending_ = false;  // 'd' waits for the data to drain
  bool disconnectAsked_ = false;    // the program asked; asked again, the link ends at once
  double drainUntil_ = 0;
};

}  // namespace nodus
