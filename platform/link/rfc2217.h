// The link to a TNC on a serial port served over the network by RFC 2217
// (ser2net and other serial servers): Telnet with the COM-PORT-OPTION, which
// sets the port and reports its modem lines.
#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "platform/link/fd_link.h"

namespace nodus {

// "rfc2217://HOST:PORT" (an IPv6 host in brackets); false for anything else.
bool parseRfc2217Url(const std::string& url, std::string& host, int& port);

class Rfc2217Link final : public FdLink {
 public:
  // Connecting and the server's answers to the port settings must come within
  // this many seconds.
  static constexpr double kAnswerWait = 5;

  Rfc2217Link(std::string host, int port, Clock& clock);
  ~Rfc2217Link() override { close(); }

  void open(const std::string& settings) override;

 private:
  enum class Parse { data, iac, verb, sub, subIac };
  enum class Option : uint8_t { off, asked, on };

  void received(const char* bytes, size_t size) override;
  void encode(std::string_view data, std::string& wire) override;
  ssize_t sendToDevice(const char* bytes, size_t size) override;
  bool lineCts() override { return modemState_ & 0x10; }
  bool lineDcd() override { return modemState_ & 0x80; }

  void negotiate(uint8_t verb, uint8_t option);
  void subnegotiation();
  void sendComPort(uint8_t command, std::string_view value);
  std::string where() const;

  std::string host_;
  int port_;

  Parse parse_ = Parse::data;
  uint8_t verb_ = 0;
  std::string sub_;
  // Telnet option states: ours (answering DO/DONT) and the server's (WILL/WONT).
  std::array<Option, 256> ours_{};
  std::array<Option, 256> theirs_{};
  bool comPortRefused_ = false;
  uint8_t modemState_ = 0;
  long speedReply_ = -1;
  bool stopSizeReply_ = false;
};

}  // namespace nodus
