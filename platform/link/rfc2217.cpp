// The RFC 2217 client: Telnet option negotiation,
// IAC escaping both ways, the port settings and the modem-state reports.
#include "platform/link/rfc2217.h"

#include <sys/socket.h>

#include <utility>

#include "base/failure.h"
#include "platform/link/tcp_link.h"

namespace nodus {

using namespace telnet;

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
  // The old link goes first, so a speed that is refused below leaves this one closed.
  close();
  long speed = speedFromSettings(settings);
  if (speed <= 0)
    throw Failure(err::illegalFunctionCall,
                  where() + ": the port cannot use the speed in \"" + settings + "\"");
  // Nothing learnt from an earlier connection may count for this one: an old refusal or an old
  // reply would end the waits below too soon.
  reader_.reset();
  options_.reset();
  comPortRefused_ = false;
  // Until the server reports its lines: a TNC switched on, no connection.
  modemState_ = kModemCts;
  speedReply_ = -1;
  stopSizeReply_ = false;

  // One deadline covers connecting, the option answers and the port settings together; left()
  // gives each wait what remains of it.
  double deadline = clock_.monotonicSeconds() + kAnswerWait;
  adopt(connectTcp(host_, port_, deadline, clock_, where()));
  auto left = [&] { return deadline - clock_.monotonicSeconds(); };
  try {
    // The client offers COM-PORT-OPTION itself: servers refuse a client that
    // only asks for it.
    std::string offers;
    options_.offerAndAsk(kOptBinary, offers);
    options_.offerAndAsk(kOptSuppressGoAhead, offers);
    options_.offer(kOptComPort, offers);
    queueRaw(offers);
    if (!serviceUntil([&] { return options_.ours(kOptComPort) || comPortRefused_; }, left()))
      throw Failure(err::deviceUnavailable, where() + ": the server does not answer");
    if (comPortRefused_)
      throw Failure(err::deviceUnavailable, where() + ": the server does not offer RFC 2217 port control");

    // The speed goes out as four bytes, highest first: 9600 is 00 00 25 80.
    uint32_t bits = uint32_t(speed);
    std::string baud{char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)};
    sendComPort(kSetBaudRate, baud);
    // Set after the speed, so that the server reports the lines as they are
    // after the change. The change bits (0 and 3) make a line that drops
    // reported too.
    sendComPort(kSetModemStateMask,
                std::string(1, char(kModemDcd | kModemCts | kModemDcdDelta | kModemCtsDelta)));
    sendComPort(kSetDataSize, "\x08");
    sendComPort(kSetParity, "\x01");  // none
    sendComPort(kSetStopSize, "\x01");
    // Only the speed and the stop size, the last request sent, are waited for; replies about data
    // size and parity are not looked at.
    if (!serviceUntil([&] { return speedReply_ >= 0 && stopSizeReply_; }, left()))
      throw Failure(err::deviceUnavailable, where() + ": the server does not answer the port settings");
    // The reply carries the speed the server reports for the port, so a different number means the
    // requested one was not taken.
    if (speedReply_ != speed)
      throw Failure(err::illegalFunctionCall,
                    where() + ": the port cannot use " + std::to_string(speed) + " bit/s");
  } catch (const Failure&) {
    // release() and not close(), which could spend up to kClearToSendWait more on sending the
    // queued output. After vanished() the descriptor is gone already and this does nothing.
    release();
    throw;
  }
}

void Rfc2217Link::sendComPort(uint8_t command, std::string_view value) {
  queueRaw(telnet::subnegotiation(kOptComPort, command, value));
}

// Only data from write() comes through here; what queueRaw() queues is Telnet protocol already and
// must not be escaped again.
void Rfc2217Link::encode(std::string_view data, std::string& wire) { escape(data, wire); }

ssize_t Rfc2217Link::sendToDevice(const char* bytes, size_t size) {
  // Without MSG_NOSIGNAL, sending on a connection the server has closed would raise SIGPIPE, which
  // by default ends the program. This way send() fails with EPIPE and service() reports the link
  // as gone.
  return ::send(fd(), bytes, size, MSG_NOSIGNAL);
}

void Rfc2217Link::received(const char* bytes, size_t size) {
  std::string data;
  // The reader hands Telnet commands to option() and subnegotiation() of this object and leaves
  // the plain data in `data`. Replies queued meanwhile go out in the same service(), which writes
  // after it has read.
  reader_.read(std::string_view(bytes, size), data, *this);
  queueReceived(data.data(), data.size());
}

void Rfc2217Link::option(uint8_t verb, uint8_t option) {
  // This flag ends open()'s first wait at once, instead of letting a refusal run into the
  // time-out.
  if (verb == kDont && option == kOptComPort) comPortRefused_ = true;
  std::string answer;
  options_.negotiate(verb, option, answer);
  if (!answer.empty()) queueRaw(answer);
}

void Rfc2217Link::subnegotiation(std::string_view body) {
  // A body needs the option and a command byte before anything can be read from it; other options
  // are ignored.
  if (body.size() < 2 || uint8_t(body[0]) != kOptComPort) return;
  uint8_t command = uint8_t(body[1]);
  std::string_view value = body.substr(2);
  // The server answers with the client's command number plus kServerReply. The length checks come
  // before the value is indexed, so a reply cut short changes nothing.
  if (command == kNotifyModemState + kServerReply && value.size() >= 1) {
    modemState_ = uint8_t(value[0]);
  } else if (command == kSetBaudRate + kServerReply && value.size() >= 4) {
    speedReply_ = long(uint8_t(value[0])) << 24 | long(uint8_t(value[1])) << 16 |
                  long(uint8_t(value[2])) << 8 | long(uint8_t(value[3]));
  } else if (command == kSetStopSize + kServerReply) {
    // The value is not compared: any answer shows that the server has handled the request.
    stopSizeReply_ = true;
  }
}

}  // namespace nodus
