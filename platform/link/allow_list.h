// Which clients a served port takes: --allow's addresses and networks
// ("127.0.0.1", "192.168.1.0/24", "::1", "fd00::/8"), matched against a
// client's numeric address. Kept apart from the socket so that a table
// tests it.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace nodus {

class AllowList {
 public:
  // "ADDR[/BITS][,ADDR[/BITS]...]"; false (and the list unchanged) when any
  // part is no address, or its BITS exceed the address's length.
  bool parse(const std::string& text);
  // True for every client while the list is empty.
  bool allows(const std::string& numericHost) const;
  bool empty() const { return ranges_.empty(); }

 private:
  struct Range {
    std::array<uint8_t, 16> bytes{};  // an IPv4 address as IPv4-mapped IPv6
    int bits = 0;                     // of the 128
  };
  std::vector<Range> ranges_;
};

}  // namespace nodus
