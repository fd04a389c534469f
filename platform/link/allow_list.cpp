// Parsing and matching of --allow: every address is held as IPv6, an IPv4
// one mapped (::ffff:a.b.c.d), so that a client reaching an IPv6 listener
// over IPv4 matches the IPv4 range it belongs to.
#include "platform/link/allow_list.h"

#include <arpa/inet.h>

#include <cstring>
#include <sstream>

namespace nodus {

namespace {
// The address as 16 bytes, and how many of its bits it has of its own (32
// for IPv4, 128 for IPv6); false when it is none.
bool toBytes(const std::string& text, std::array<uint8_t, 16>& out, int& length) {
  in_addr v4{};
  in6_addr v6{};
  out.fill(0);
  if (inet_pton(AF_INET, text.c_str(), &v4) == 1) {
    out[10] = out[11] = 0xff;
    std::memcpy(&out[12], &v4, 4);
    length = 32;
    return true;
  }
  if (inet_pton(AF_INET6, text.c_str(), &v6) == 1) {
    std::memcpy(out.data(), &v6, 16);
    length = 128;
    return true;
  }
  return false;
}
}  // namespace

bool AllowList::parse(const std::string& text) {
  std::vector<Range> ranges;
  if (text.empty() || text.back() == ',') return false;
  std::istringstream parts(text);
  for (std::string part; std::getline(parts, part, ',');) {
    const size_t slash = part.find('/');
    Range r;
    int length = 0;
    if (!toBytes(part.substr(0, slash), r.bytes, length)) return false;
    r.bits = length;
    if (slash != std::string::npos) {
      const std::string bits = part.substr(slash + 1);
      if (bits.empty() || bits.size() > 3 || bits.find_first_not_of("0123456789") != std::string::npos)
        return false;
      const int n = std::stoi(bits);
      if (n > length) return false;
      r.bits = n;
    }
    // An IPv4 range counts its bits after the mapped prefix.
    if (length == 32) r.bits += 96;
    ranges.push_back(r);
  }
  if (ranges.empty()) return false;
  ranges_ = std::move(ranges);
  return true;
}

bool AllowList::allows(const std::string& numericHost) const {
  if (ranges_.empty()) return true;
  std::array<uint8_t, 16> a{};
  int length = 0;
  if (!toBytes(numericHost, a, length)) return false;
  for (const Range& r : ranges_) {
    const int whole = r.bits / 8, rest = r.bits % 8;
    if (std::memcmp(a.data(), r.bytes.data(), size_t(whole)) != 0) continue;
    const uint8_t mask = uint8_t(0xff << (8 - rest));
    if (rest == 0 || ((a[size_t(whole)] ^ r.bytes[size_t(whole)]) & mask) == 0) return true;
  }
  return false;
}

}  // namespace nodus
