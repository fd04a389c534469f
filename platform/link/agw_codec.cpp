// AGWPE frames to bytes and back: the header's fixed fields, calls as
// NUL-padded 10-byte fields, the data length little-endian.
#include "platform/link/agw_codec.h"

namespace nodus {

namespace {
constexpr size_t kCallField = 10;

uint32_t le32(std::string_view b, size_t at) {
  // Each char goes through uint8_t first: where char is signed, a byte of 0x80 or more would
  // otherwise spread its sign over the higher bytes. Bytes 2C 01 00 00 give 300.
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
  // Cut to nine characters, so that the padding leaves at least one NUL for callField() to stop
  // at.
  std::string field = call.substr(0, kCallField - 1);
  field.resize(kCallField, '\0');
  out += field;
}

uint32_t dataLength(std::string_view header) { return le32(header, 28); }

// A whole frame: its header and the data the header's length gives.
AgwFrame frameOf(std::string_view whole) {
  AgwFrame f;
  f.port = uint8_t(whole[0]);
  f.kind = whole[4];
  f.pid = uint8_t(whole[6]);
  f.from = callField(whole, 8);
  f.to = callField(whole, 18);
  f.data = std::string(whole.substr(kAgwHeader));
  return f;
}
}  // namespace

AgwDecoded decodeAgw(std::string_view bytes) {
  AgwDecoded out;
  // used never passes bytes.size(), so the unsigned difference cannot wrap.
  while (bytes.size() - out.used >= kAgwHeader) {
    const uint32_t length = dataLength(bytes.substr(out.used, kAgwHeader));
    if (length > kAgwMaxData) {
      out.broken = true;
      return out;
    }
    // The data is not all here yet: used stays at this frame's header, and the caller offers these
    // bytes again with more behind them.
    if (bytes.size() - out.used - kAgwHeader < length) break;
    out.frames.push_back(frameOf(bytes.substr(out.used, kAgwHeader + length)));
    out.used += kAgwHeader + length;
  }
  return out;
}

bool AgwReader::feed(std::string_view bytes, std::vector<AgwFrame>& out) {
  while (!broken_ && !bytes.empty()) {
    // held_ is shorter than want_ here, so each pass takes at least one byte.
    const size_t n = std::min(bytes.size(), want_ - held_.size());
    held_.append(bytes.substr(0, n));
    bytes.remove_prefix(n);
    if (held_.size() < want_) break;
    // want_ still at the header size means the length has not been read yet. A frame without data
    // leaves it there and is delivered at once; with 5 bytes of data it becomes 41 and the loop
    // goes on collecting.
    if (want_ == kAgwHeader) {
      const uint32_t length = dataLength(held_);
      if (length > maxData_) {
        broken_ = true;
        held_.clear();
        held_.shrink_to_fit();
        break;
      }
      want_ = kAgwHeader + length;
      if (length > 0) continue;
    }
    out.push_back(frameOf(held_));
    held_.clear();
    want_ = kAgwHeader;
  }
  return !broken_;
}

std::string encodeAgw(const AgwFrame& f) {
  std::string out;
  out.reserve(kAgwHeader + f.data.size());
  out += char(f.port);
  // The zero bytes between the fields put kind at offset 4, pid at 6 and the calls at 8 and 18,
  // where frameOf() reads them.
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

// The 64-bit result keeps 0xFFFFFFFF (4294967295) apart from the -1 for short data.
int64_t agwNumber(std::string_view data) { return data.size() < 4 ? -1 : int64_t(le32(data, 0)); }

std::string agwNumberData(uint32_t n) {
  std::string out;
  putLe32(out, n);
  return out;
}

}  // namespace nodus
