// The serving end of RFC 2217, as a serial server offers a port: the Telnet
// negotiation, the client's port settings taken and answered, the modem
// lines sent as NOTIFY-MODEMSTATE under the client's mask, and IAC escaping
// both ways. Pure: bytes in, bytes out, so that a table drives it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/link/telnet.h"

namespace nodus {

class Rfc2217Server final : private telnet::Reader::Handler {
 public:
  // The port is no UART: it takes whatever speed a client sets, and reports
  // it back, so that a client that checks the answer is content.
  explicit Rfc2217Server(long speed = 9600) : speed_(speed) {}

  // A new client: its negotiation starts afresh, and the first bytes to send
  // it are returned (our offers and asks).
  std::string start();
  // Bytes from the client: the data for the port is appended to `data`, the
  // answers due to `reply`.
  void fromClient(std::string_view bytes, std::string& data, std::string& reply);
  // The port's data on its way to the client.
  void toClient(std::string_view data, std::string& wire) const { telnet::escape(data, wire); }
  // The port's lines now; a notification is appended when one changed that
  // the client's mask asks about.
  void modemLines(bool cts, bool dcd, std::string& wire);

  long speed() const { return speed_; }
  // The client asked to be sent nothing for now (FLOWCONTROL-SUSPEND).
  bool suspended() const { return suspended_; }
  // The client's RTS (SET-CONTROL): off, it is not ready to take data.
  bool rtsOn() const { return rts_ != kRtsOff; }
  bool comPort() const { return options_.theirs(telnet::kOptComPort); }

 private:
  // telnet::Reader::Handler
  void option(uint8_t verb, uint8_t option) override;
  void subnegotiation(std::string_view body) override;

  void comPortAgreed();
  void control(uint8_t value);
  // Sends the lines when one the mask shows changed, or `always`.
  void notify(std::string& wire, bool always = false);
  void answer(uint8_t command, std::string_view value);

  long speed_;
  telnet::Reader reader_;
  telnet::Options options_{{telnet::kOptBinary, telnet::kOptSuppressGoAhead},
                           {telnet::kOptBinary, telnet::kOptSuppressGoAhead, telnet::kOptComPort}};
  std::string* reply_ = nullptr;  // where fromClient puts its answers

  uint8_t dataSize_ = 8, parity_ = 1, stopSize_ = 1;
  // SET-CONTROL's states, by the code that reports each.
  static constexpr uint8_t kRtsOn = 11, kRtsOff = 12;
  uint8_t outboundFlow_ = 3, inboundFlow_ = 16, break_ = 6, dtr_ = 8, rts_ = kRtsOn;
  uint8_t lineStateMask_ = 0;
  // The mask starts with every bit, as RFC 2217 has it.
  uint8_t modemMask_ = 0xff;
  uint8_t lines_ = 0;  // CTS and DCD now
  uint8_t told_ = 0;   // CTS and DCD as last told
  bool suspended_ = false;
};

}  // namespace nodus
