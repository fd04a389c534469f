// The RFC 2217 client: Telnet option negotiation,
// IAC escaping both ways, the port settings and the modem-state reports.
#include "platform/link/rfc2217.h"

#include <sys/socket.h>

#include <utility>

#include "base/failure.h"
#include "platform/link/tcp_link.h"

namespace nodus {

namespace {

using namespace std::string_view_literals;

constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250, kSe = 240;
constexpr uint8_t kOptBinary = 0, kOptSuppressGoAhead = 3, kOptComPort = 44;
// Server answers carry the client's command code plus 100.
constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                  kSetModemStateMask = 11;
constexpr uint8_t kNotifyModemState = 107;

bool weOffer(uint8_t option) {
  return option == kOptBinary || option == kOptSuppressGoAhead || option == kOptComPort;
}
bool weAccept(uint8_t option) { return option == kOptBinary || option == kOptSuppressGoAhead; }

}  // namespace

bool parseRfc2217Url(const std::string& url, std::string& host, int& port) {
  constexpr std::string_view kScheme = "rfc2217://";
  if (url.compare(0, kScheme.size(), kScheme) != 0) return false;
  return parseHostPort(std::string_view(url).substr(kScheme.size()), host, port);
}

Rfc2217Link::Rfc2217Link(std::string host, int port, Clock& clock)
    : FdLink(clock), host_(std::move(host)), port_(port) {}

std::string Rfc2217Link::where() const {
  bool v6 = host_.find(':') != std::string::npos;
  return "rfc2217://" + (v6 ? "[" + host_ + "]" : host_) + ":" + std::to_string(port_);
}

void Rfc2217Link::open(const std::string& settings) {
  close();
  long speed = speedFromSettings(settings);
  if (speed <= 0)
    throw Failure(err::illegalFunctionCall,
                  where() + ": the port cannot use the speed in \"" + settings + "\"");
  parse_ = Parse::data;
  sub_.clear();
  ours_.fill(Option::off);
  theirs_.fill(Option::off);
  comPortRefused_ = false;
  // Until the server reports its lines: a TNC switched on, no connection.
  modemState_ = 0x10;
  speedReply_ = -1;
  stopSizeReply_ = false;

  double deadline = clock_.monotonicSeconds() + kAnswerWait;
  adopt(connectTcp(host_, port_, deadline, clock_, where()));
  auto left = [&] { return deadline - clock_.monotonicSeconds(); };
  try {
    // The client offers COM-PORT-OPTION itself: servers refuse a client that
    // only asks for it.
    ours_[kOptBinary] = ours_[kOptSuppressGoAhead] = ours_[kOptComPort] = Option::asked;
    theirs_[kOptBinary] = theirs_[kOptSuppressGoAhead] = Option::asked;
    queueRaw("\xff\xfb\x00\xff\xfd\x00\xff\xfb\x03\xff\xfd\x03\xff\xfb\x2c"sv);
    if (!serviceUntil([&] { return ours_[kOptComPort] == Option::on || comPortRefused_; }, left()))
      throw Failure(err::deviceUnavailable, where() + ": the server does not answer");
    if (comPortRefused_)
      throw Failure(err::deviceUnavailable, where() + ": the server does not offer RFC 2217 port control");

    uint32_t bits = uint32_t(speed);
    std::string baud{char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
    sendComPort(kSetBaudRate, baud);
    // Set after the speed, so that the server reports the lines as they are
    // after the change. The change bits (0 and 3) make a line that drops
    // reported too.
    sendComPort(kSetModemStateMask, "\x99");
    sendComPort(kSetDataSize, "\x08");
    sendComPort(kSetParity, "\x01");  // none
    sendComPort(kSetStopSize, "\x01");
    if (!serviceUntil([&] { return speedReply_ >= 0 && stopSizeReply_; }, left()))
      throw Failure(err::deviceUnavailable, where() + ": the server does not answer the port settings");
    if (speedReply_ != speed)
      throw Failure(err::illegalFunctionCall,
                    where() + ": the port cannot use " + std::to_string(speed) + " bit/s");
  } catch (const Failure&) {
    release();
    throw;
  }
}

void Rfc2217Link::sendComPort(uint8_t command, std::string_view value) {
  std::string wire{char(kIac), char(kSb), char(kOptComPort), char(command)};
  encode(value, wire);
  wire += {char(kIac), char(kSe)};
  queueRaw(wire);
}

void Rfc2217Link::encode(std::string_view data, std::string& wire) {
  wire.reserve(wire.size() + data.size());
  for (char c : data) {
    wire.push_back(c);
    if (uint8_t(c) == kIac) wire.push_back(c);
  }
}

ssize_t Rfc2217Link::sendToDevice(const char* bytes, size_t size) {
  return ::send(fd(), bytes, size, MSG_NOSIGNAL);
}

void Rfc2217Link::received(const char* bytes, size_t size) {
  std::string data;
  data.reserve(size);
  for (size_t i = 0; i < size; ++i) {
    uint8_t b = uint8_t(bytes[i]);
    switch (parse_) {
      case Parse::data:
        if (b == kIac)
          parse_ = Parse::iac;
        else
          data.push_back(char(b));
        break;
      case Parse::iac:
        parse_ = Parse::data;
        if (b == kIac) {
          data.push_back(char(b));
        } else if (b >= kWill && b <= kDont) {
          verb_ = b;
          parse_ = Parse::verb;
        } else if (b == kSb) {
          sub_.clear();
          parse_ = Parse::sub;
        }  // other commands (NOP, GA, ...) carry nothing for us
        break;
      case Parse::verb:
        parse_ = Parse::data;
        negotiate(verb_, b);
        break;
      case Parse::sub:
        if (b == kIac)
          parse_ = Parse::subIac;
        else if (sub_.size() < 64)
          sub_.push_back(char(b));
        break;
      case Parse::subIac:
        if (b == kIac) {
          if (sub_.size() < 64) sub_.push_back(char(b));
          parse_ = Parse::sub;
        } else if (b == kSe) {
          subnegotiation();
          parse_ = Parse::data;
        } else {
          // An unterminated subnegotiation: drop it and read the command.
          parse_ = Parse::iac;
          --i;
        }
        break;
    }
  }
  queueReceived(data.data(), data.size());
}

void Rfc2217Link::negotiate(uint8_t verb, uint8_t option) {
  bool aboutUs = verb == kDo || verb == kDont;
  bool enable = verb == kDo || verb == kWill;
  Option& state = aboutUs ? ours_[option] : theirs_[option];
  bool supported = aboutUs ? weOffer(option) : weAccept(option);
  uint8_t yes = aboutUs ? kWill : kDo, no = aboutUs ? kWont : kDont;
  // Answer only what changes a state, so that no negotiation loops.
  if (enable) {
    if (state == Option::on) return;
    if (state == Option::asked) {
      state = Option::on;
    } else if (supported) {
      state = Option::on;
      queueRaw(std::string{char(kIac), char(yes), char(option)});
    } else {
      queueRaw(std::string{char(kIac), char(no), char(option)});
    }
  } else {
    if (aboutUs && option == kOptComPort) comPortRefused_ = true;
    if (state == Option::off) return;
    bool wasOn = state == Option::on;
    state = Option::off;
    if (wasOn) queueRaw(std::string{char(kIac), char(no), char(option)});
  }
}

void Rfc2217Link::subnegotiation() {
  if (sub_.size() < 2 || uint8_t(sub_[0]) != kOptComPort) return;
  uint8_t command = uint8_t(sub_[1]);
  std::string_view value = std::string_view(sub_).substr(2);
  if (command == kNotifyModemState && value.size() >= 1) {
    modemState_ = uint8_t(value[0]);
  } else if (command == kSetBaudRate + 100 && value.size() >= 4) {
    speedReply_ = long(uint8_t(value[0])) << 24 | long(uint8_t(value[1])) << 16 |
                  long(uint8_t(value[2])) << 8 | long(uint8_t(value[3]));
  } else if (command == kSetStopSize + 100) {
    stopSizeReply_ = true;
  }
}

}  // namespace nodus
