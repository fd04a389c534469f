// The link to a TNC on a serial port served over the network by RFC 2217
// (ser2net and other serial servers): Telnet with the COM-PORT-OPTION, which
// sets the port and reports its modem lines.
#pragma once
#include <cstdint>
#include <string>

#include "platform/link/fd_link.h"
#include "platform/link/telnet.h"

namespace nodus {

// "rfc2217://HOST:PORT" (an IPv6 host in brackets); false for anything else.
bool parseRfc2217Url(const std::string& url, std::string& host, int& port);

class Rfc2217Link final : public FdLink, private telnet::Reader::Handler {
 public:
  // Connecting and the server's answers to the port settings must come within
  // this many seconds.
  static constexpr double kAnswerWait = 5;

  Rfc2217Link(std::string host, int port, Clock& clock);
  ~Rfc2217Link() override { close(); }

  void open(const std::string& settings) override;

 private:
  void received(const char* bytes, size_t size) override;
  void encode(std::string_view data, std::string& wire) override;
  ssize_t sendToDevice(const char* bytes, size_t size) override;
  bool lineCts() override { return modemState_ & telnet::kModemCts; }
  bool lineDcd() override { return modemState_ & telnet::kModemDcd; }
  bool repliesToInput() const override { return true; }

  // telnet::Reader::Handler
  void option(uint8_t verb, uint8_t option) override;
  void subnegotiation(std::string_view body) override;
  void sendComPort(uint8_t command, std::string_view value);
  std::string where() const;

  std::string host_;
  int port_;

  telnet::Reader reader_;
  telnet::Options options_{{telnet::kOptBinary, telnet::kOptSuppressGoAhead, telnet::kOptComPort},
                           {telnet::kOptBinary, telnet::kOptSuppressGoAhead}};
  bool comPortRefused_ = false;
  uint8_t modemState_ = 0;
  long speedReply_ = -1;
  bool stopSizeReply_ = false;
};

}  // namespace nodus
