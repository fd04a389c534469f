// AGWPE frames to bytes and back: the header's fixed fields, calls as
// NUL-padded 10-byte fields, the data length little-endian.
#include "tnc/agw_codec.h"

namespace nodus {

namespace {
// Translates between a byte stream and AGWPE frames, keeping no state between calls. decodeAgw
// takes as many whole frames as the bytes hold and reports how many bytes they used, so an
// unfinished tail can be offered again with more behind it. encodeAgw writes the same header
// offsets that decodeAgw reads, so the two must change together.
constexpr size_t kCallField = 10;

uint32_t le32(std::string_view b, size_t at) {
  // Each byte goes through uint8_t because a signed char of 0x80 or more would spread its sign
  // over the higher bytes.
  return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
         uint32_t(uint8_t(b[at + 3])) << 24;
}

void putLe32(std::string& out, uint32_t n) {
  for (int i = 0; i < 4; ++i) out += char((n >> (8 * i)) & 0xFF);
}

// A call field up to its first NUL.
std::string callField(std::string_view b, size_t at) {
  std::string_view field = b.substr(at, kCallField);
  return std::string(field.substr(0, field.find('\0')));
}

void putCall(std::string& out, const std::string& call) {
  // Cut to nine characters so that a NUL always ends the field.
  std::string field = call.substr(0, kCallField - 1);
  field.resize(kCallField, '\0');
  out += field;
}
}  // namespace

AgwDecoded decodeAgw(std::string_view bytes) {
  AgwDecoded out;
  while (bytes.size() - out.used >= kAgwHeader) {
    const std::string_view h = bytes.substr(out.used, kAgwHeader);
    const uint32_t length = le32(h, 28);
    // Tested before waiting for the data, or a damaged length would stall the stream. Frames
    // already decoded stay in the result.
    if (length > kAgwMaxData) {
      out.broken = true;
      return out;
    }
    if (bytes.size() - out.used - kAgwHeader < length) break;
    AgwFrame f;
    f.port = uint8_t(h[0]);
    f.kind = h[4];
    f.pid = uint8_t(h[6]);
    f.from = callField(h, 8);
    f.to = callField(h, 18);
    f.data = std::string(bytes.substr(out.used + kAgwHeader, length));
    out.frames.push_back(std::move(f));
    out.used += kAgwHeader + length;
  }
  return out;
}

std::string encodeAgw(const AgwFrame& f) {
  std::string out;
  out.reserve(kAgwHeader + f.data.size());
  out += char(f.port);
  out.append(3, '\0');
  out += f.kind;
  out += '\0';
  out += char(f.pid);
  out += '\0';
  putCall(out, f.from);
  putCall(out, f.to);
  putLe32(out, uint32_t(f.data.size()));
  out.append(4, '\0');
  out += f.data;
  return out;
}

// The wider signed type keeps -1 apart from every 32-bit count.
int64_t agwNumber(std::string_view data) { return data.size() < 4 ? -1 : int64_t(le32(data, 0)); }

}  // namespace nodus
