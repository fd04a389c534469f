// The XID parameter group: FI 0x82, GI 0x80, the group length and then each
// parameter as its identifier, length and value, the value most significant
// byte first. The HDLC functions are a 24-bit set of flags.
#include "tnc/ax25/ax25_xid.h"

#include <cstdint>

namespace nodus {

namespace {
constexpr uint8_t kFormat = 0x82, kGroup = 0x80;
constexpr uint8_t kClasses = 2, kFunctions = 3, kInfoRx = 6, kWindowRx = 8, kAckTimer = 9, kRetries = 10;
// Balanced asynchronous mode, half duplex: what a radio link is.
constexpr uint32_t kBalancedHalfDuplex = 0x2100;
constexpr uint32_t kRej = 0x020000, kSrej = 0x040000, kExtendedAddress = 0x800000,
                   kModulo128 = 0x000800, kTest = 0x002000, kFcs16 = 0x008000, kSynchronousTx = 0x000002;

void put(std::string& out, uint8_t id, uint32_t value, int length) {
  out += char(id);
  out += char(length);
  for (int i = length - 1; i >= 0; --i) out += char((value >> (8 * i)) & 0xFF);
}
}  // namespace

std::string encodeXid(const Ax25Xid& x) {
  std::string group;
  put(group, kClasses, kBalancedHalfDuplex, 2);
  const uint32_t functions = (x.rej ? kRej : 0) | (x.srej ? kSrej : 0) | kExtendedAddress |
                             kModulo128 | kTest | kFcs16 | kSynchronousTx;
  put(group, kFunctions, functions, 3);
  put(group, kInfoRx, uint32_t(x.infoRx * 8), 2);
  put(group, kWindowRx, uint32_t(x.windowRx), 1);
  put(group, kAckTimer, uint32_t(x.ackTimerMs), 2);
  put(group, kRetries, uint32_t(x.retries), 1);
  std::string out{char(kFormat), char(kGroup)};
  out += char(group.size() >> 8);
  out += char(group.size() & 0xFF);
  return out + group;
}

std::optional<Ax25Xid> parseXid(std::string_view info, const Ax25Xid& defaults) {
  Ax25Xid x = defaults;
  if (info.empty()) return x;  // an empty XID changes nothing
  if (info.size() < 4 || uint8_t(info[0]) != kFormat || uint8_t(info[1]) != kGroup) return std::nullopt;
  const size_t length = size_t(uint8_t(info[2])) << 8 | uint8_t(info[3]);
  if (length > info.size() - 4) return std::nullopt;
  std::string_view group = info.substr(4, length);
  while (!group.empty()) {
    if (group.size() < 2) return std::nullopt;
    const uint8_t id = uint8_t(group[0]);
    const size_t n = uint8_t(group[1]);
    if (n > group.size() - 2 || n > 4) return std::nullopt;
    uint32_t value = 0;
    for (size_t i = 0; i < n; ++i) value = value << 8 | uint8_t(group[2 + i]);
    switch (id) {
      case kFunctions:
        x.rej = (value & kRej) != 0;
        x.srej = (value & kSrej) != 0;
        break;
      case kInfoRx:
        if (value >= 8) x.infoRx = value / 8;
        break;
      case kWindowRx:
        if (value >= 1) x.windowRx = int(value);
        break;
      case kAckTimer:
        x.ackTimerMs = int(value);
        break;
      case kRetries:
        x.retries = int(value);
        break;
      default:
        break;  // classes of procedures and what a later version adds
    }
    group.remove_prefix(2 + n);
  }
  return x;
}

}  // namespace nodus
