// The XID information field of AX.25 2.2, by which the two stations of a
// modulo-128 link agree on its parameters: REJ or SREJ, the largest I field
// and the window each takes, T1 and N2. Pure codec.
#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace nodus {

struct Ax25Xid {
  bool rej = true, srej = false;  // the recoveries the sender of the XID takes
  size_t infoRx = 256;            // the largest I field it takes, in bytes
  int windowRx = 32;              // the I frames it takes unacknowledged
  int ackTimerMs = 3000;
  int retries = 10;
};

std::string encodeXid(const Ax25Xid& x);
// The parameters an XID names; those it leaves out keep the values of
// `defaults`. Nothing when the field is not an XID parameter group.
std::optional<Ax25Xid> parseXid(std::string_view info, const Ax25Xid& defaults);

}  // namespace nodus
