// TCP for the links that reach their TNC over the network: "HOST:PORT"
// parsing, a connect with a time-out, and a plain byte-stream link (a KISS
// server such as a soundcard modem's KISS port).
#pragma once
#include <string>
#include <string_view>

#include "platform/link/fd_link.h"

namespace nodus {

// "HOST:PORT", an IPv6 host in brackets, port 1-65535; false for anything else.
bool parseHostPort(std::string_view text, std::string& host, int& port);

// A connected, non-blocking socket with keep-alive, or Failure naming `where`.
int connectTcp(const std::string& host, int port, double deadline, Clock& clock, const std::string& where);

class TcpLink final : public FdLink {
 public:
  static constexpr double kConnectWait = 5;

  TcpLink(std::string host, int port, Clock& clock);
  ~TcpLink() override { close(); }

  // Connects; the speed of the settings means nothing on a socket.
  void open(const std::string& settings) override;

 private:
  void received(const char* bytes, size_t size) override { queueReceived(bytes, size); }
  // Clear-to-send while connected; no carrier line.
  bool lineCts() override { return true; }
  bool lineDcd() override { return false; }

  std::string host_;
  int port_;
};

}  // namespace nodus
