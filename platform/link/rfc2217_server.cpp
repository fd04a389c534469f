// The RFC 2217 server's answers: every COM-PORT-OPTION command of a client
// is answered as a serial server answers it, with what the port now holds.
#include "platform/link/rfc2217_server.h"

namespace nodus {

using namespace telnet;

std::string Rfc2217Server::start() {
  reader_.reset();
  options_.reset();
  modemMask_ = 0xff;
  lineStateMask_ = 0;
  suspended_ = false;
  rts_ = kRtsOn;
  std::string wire;
  options_.offerAndAsk(kOptBinary, wire);
  options_.offerAndAsk(kOptSuppressGoAhead, wire);
  options_.ask(kOptComPort, wire);
  return wire;
}

void Rfc2217Server::fromClient(std::string_view bytes, std::string& data, std::string& reply) {
  reply_ = &reply;
  reader_.read(bytes, data, *this);
  reply_ = nullptr;
}

void Rfc2217Server::option(uint8_t verb, uint8_t option) {
  const bool hadComPort = comPort();
  options_.negotiate(verb, option, *reply_);
  if (!hadComPort && comPort()) comPortAgreed();
}

// A client learns the lines as they are as soon as it may be told them.
void Rfc2217Server::comPortAgreed() {
  told_ = lines_;
  notify(*reply_, true);
}

void Rfc2217Server::answer(uint8_t command, std::string_view value) {
  *reply_ += telnet::subnegotiation(kOptComPort, command + kServerReply, value);
}

void Rfc2217Server::subnegotiation(std::string_view body) {
  if (body.size() < 2 || uint8_t(body[0]) != kOptComPort) return;
  // A client that took our DO as the agreement (pyserial does, when it
  // comes before its own WILL is sent) goes straight to the settings.
  if (!comPort()) {
    if (!options_.agreedByUse(kOptComPort)) return;
    comPortAgreed();
  }
  const uint8_t command = uint8_t(body[1]);
  const std::string_view value = body.substr(2);
  const uint8_t first = value.empty() ? 0 : uint8_t(value[0]);
  // A value out of range asks for the setting as it is, as 0 does.
  auto take = [&](uint8_t& setting, uint8_t low, uint8_t high) {
    if (first >= low && first <= high) setting = first;
    answer(command, std::string(1, char(setting)));
  };
  switch (command) {
    case kSignature:
      // A client's own signature needs no answer; an empty one asks for ours.
      if (value.empty()) answer(command, "nodus-tnc");
      break;
    case kSetBaudRate: {
      if (value.size() < 4) return;
      const long asked = long(uint8_t(value[0])) << 24 | long(uint8_t(value[1])) << 16 |
                         long(uint8_t(value[2])) << 8 | long(uint8_t(value[3]));
      if (asked != 0) speed_ = asked;
      const uint32_t bits = uint32_t(speed_);
      answer(command, std::string{char(bits >> 24), char(bits >> 16), char(bits >> 8), char(bits)});
      break;
    }
    case kSetDataSize:
      take(dataSize_, 5, 8);
      break;
    case kSetParity:
      take(parity_, 1, 5);
      break;
    case kSetStopSize:
      take(stopSize_, 1, 3);
      break;
    case kSetControl:
      control(first);
      break;
    case kNotifyModemState:
      // A client's poll: the lines as they are.
      notify(*reply_, true);
      break;
    case kFlowSuspend:
    case kFlowResume:
      suspended_ = command == kFlowSuspend;
      break;
    case kSetLineStateMask:
      lineStateMask_ = first;
      answer(command, std::string(1, char(first)));
      break;
    case kSetModemStateMask:
      modemMask_ = first;
      answer(command, std::string(1, char(first)));
      // Told after the mask, so that the client knows the lines it asked for.
      notify(*reply_, true);
      break;
    case kPurgeData:
      // What went to the TNC has gone, and what the TNC sent is on its way:
      // nothing waits inside the port to be purged.
      if (first >= 1 && first <= 3) answer(command, std::string(1, char(first)));
      break;
    default:
      break;  // a command of a later revision: no answer, as for an unknown one
  }
}

// SET-CONTROL: each request sets a state or asks for it; the answer is the
// state it leaves.
void Rfc2217Server::control(uint8_t value) {
  struct Group {
    uint8_t ask, low, high;
    uint8_t Rfc2217Server::*state;
  };
  static constexpr Group kGroups[] = {{0, 1, 3, &Rfc2217Server::outboundFlow_},
                                      {4, 5, 6, &Rfc2217Server::break_},
                                      {7, 8, 9, &Rfc2217Server::dtr_},
                                      {10, 11, 12, &Rfc2217Server::rts_},
                                      {13, 14, 19, &Rfc2217Server::inboundFlow_}};
  for (const Group& g : kGroups) {
    if (value != g.ask && (value < g.low || value > g.high)) continue;
    if (value != g.ask) this->*g.state = value;
    answer(kSetControl, std::string(1, char(this->*g.state)));
    return;
  }
}

void Rfc2217Server::modemLines(bool cts, bool dcd, std::string& wire) {
  lines_ = uint8_t((cts ? kModemCts : 0) | (dcd ? kModemDcd : 0));
  if (comPort()) notify(wire);
}

void Rfc2217Server::notify(std::string& wire, bool always) {
  const uint8_t changed = (lines_ ^ told_) & (kModemCts | kModemDcd);
  const uint8_t deltas =
      uint8_t((changed & kModemCts ? kModemCtsDelta : 0) | (changed & kModemDcd ? kModemDcdDelta : 0));
  if (modemMask_ != 0 && (always || ((changed | deltas) & modemMask_))) {
    wire += telnet::subnegotiation(kOptComPort, kNotifyModemState + kServerReply,
                                   std::string(1, char((lines_ | deltas) & modemMask_)));
  }
  // A line the mask hides keeps its change to tell with a later notification.
  const uint8_t shown = uint8_t((modemMask_ & (kModemCts | kModemCtsDelta) ? kModemCts : 0) |
                                (modemMask_ & (kModemDcd | kModemDcdDelta) ? kModemDcd : 0));
  told_ = uint8_t((told_ & ~shown) | (lines_ & shown));
}

}  // namespace nodus
