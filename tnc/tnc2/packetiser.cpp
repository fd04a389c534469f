// Gathering bytes into packets by size and by time.
#include "tnc/tnc2/packetiser.h"

#include <limits>

namespace nodus {

bool Packetiser::add(uint8_t b, size_t paclen, double t) {
  // Set only when the buffer was empty, so bytes left by a partial take keep the earlier time.
  if (bytes_.empty()) firstByteAt_ = t;
  bytes_ += char(b);
  lastByteAt_ = t;
  return bytes_.size() >= paclen;
}

double Packetiser::due(double wait, bool fromFirst) const {
  if (bytes_.empty()) return std::numeric_limits<double>::infinity();
  return (fromFirst ? firstByteAt_ : lastByteAt_) + wait;
}

std::string Packetiser::take(size_t most) {
  // Both calls stop at the end, so a `most` past the size takes everything.
  std::string out = bytes_.substr(0, most);
  bytes_.erase(0, most);
  return out;
}

}  // namespace nodus
