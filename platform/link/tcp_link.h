// TCP for the links that reach their TNC over the network: "HOST:PORT"
// parsing, a connect with a time-out or one that does not wait, and a plain
// byte-stream link (a KISS server, an AGWPE server).
#pragma once
#include <netdb.h>

#include <memory>
#include <string>
#include <string_view>

#include "platform/link/fd_link.h"

namespace nodus {

// "HOST:PORT", an IPv6 host in brackets, port 1-65535; false for anything else.
bool parseHostPort(std::string_view text, std::string& host, int& port);

// The host's addresses; Failure naming `where` when the name does not resolve.
using TcpAddresses = std::shared_ptr<const addrinfo>;
TcpAddresses resolveTcp(const std::string& host, int port, const std::string& where);

// A connect that does not hold the program while the server is slow to
// answer: each address in turn until one answers.
class TcpConnect {
 public:
  TcpConnect(TcpAddresses addresses, std::string where);
  ~TcpConnect();
  TcpConnect(const TcpConnect&) = delete;
  TcpConnect& operator=(const TcpConnect&) = delete;

  // The socket under way, which turns writable when its connect is done.
  int fd() const { return fd_; }
  // Without waiting: the connected socket, with keep-alive (the caller's
  // from then on), or -1 while under way. Failure naming `where` once no
  // address answered.
  int take();
  // Failure saying that the server does not answer.
  [[noreturn]] void giveUp();

 private:
  void next();
  [[noreturn]] void fail(int error);

  TcpAddresses addresses_;
  const addrinfo* at_;
  std::string where_;
  int fd_ = -1;
  int lastError_;
};

// A connected, non-blocking socket with keep-alive, or Failure naming `where`.
int connectTcp(const std::string& host, int port, double deadline, Clock& clock, const std::string& where);

class TcpLink final : public FdLink {
 public:
  static constexpr double kConnectWait = 5;

  TcpLink(std::string host, int port, Clock& clock);
  ~TcpLink() override { close(); }

  // "HOST:PORT", the host in brackets when IPv6.
  const std::string& where() const { return where_; }
  // Looks the host up now and keeps its addresses for every connect, so
  // that no later one waits for a name server; Failure when it does not
  // resolve.
  void resolve();
  // Connects, waiting at most kConnectWait; the speed of the settings means
  // nothing on a socket.
  void open(const std::string& settings) override;
  // Starts a connect and returns at once: finishOpen() tells when it is done.
  void startOpen();
  bool opening() const { return connect_ != nullptr; }
  // Without waiting: true once the link is open. A connect refused, or not
  // done kConnectWait after it began, throws Failure and leaves the link
  // closed.
  bool finishOpen();
  // Closes at once, dropping what is queued either way.
  void drop();
  // While a connect is under way, its socket turning writable.
  void addWaits(WaitSet& w) override;

 private:
  void received(const char* bytes, size_t size) override { queueReceived(bytes, size); }
  // Clear-to-send while connected; no carrier line.
  bool lineCts() override { return true; }
  bool lineDcd() override { return false; }

  std::string host_;
  int port_;
  std::string where_;
  TcpAddresses addresses_;
  std::unique_ptr<TcpConnect> connect_;
  double connectUntil_ = 0;
};

}  // namespace nodus
