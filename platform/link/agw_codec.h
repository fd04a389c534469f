// The AGWPE frame codec: a 36-byte header (port, kind, PID, two calls, data
// length) and the data. Pure, bytes to frames and frames to bytes, for both
// ends of the protocol (the client of tnc/ and the server of nodus-tnc), so
// that the sockets under them stay thin and the codec is tested and fuzzed
// alone.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodus {

struct AgwFrame {
  uint8_t port = 0;
  char kind = 0;
  uint8_t pid = 0;
  std::string from, to;  // at most 9 characters each on the wire
  std::string data;

  bool operator==(const AgwFrame&) const = default;
};

struct AgwDecoded {
  std::vector<AgwFrame> frames;
  size_t used = 0;      // bytes taken; the rest starts an unfinished frame
  bool broken = false;  // a length no AGWPE server sends: the stream is lost
};

constexpr size_t kAgwHeader = 36;
// More data than any server puts in one frame (Direwolf's largest is a
// segmented 2048-byte 'D' or a monitor text).
constexpr size_t kAgwMaxData = 65536;

// Every whole frame at the front of `bytes`.
AgwDecoded decodeAgw(std::string_view bytes);
std::string encodeAgw(const AgwFrame& frame);

// A stream of frames taken in pieces of any size: the header, then the data
// its length gives, held in at most kAgwHeader + `maxData` bytes. A length
// beyond `maxData` loses the stream (nothing tells where the next frame
// starts): from then on nothing more is taken.
class AgwReader {
 public:
  explicit AgwReader(size_t maxData = kAgwMaxData) : maxData_(maxData) {}

  // Appends the frames `bytes` complete to `out`; false once the stream is
  // lost.
  bool feed(std::string_view bytes, std::vector<AgwFrame>& out);
  bool broken() const { return broken_; }
  // Bytes of the frame under way.
  size_t held() const { return held_.size(); }

 private:
  size_t maxData_;
  std::string held_;
  size_t want_ = kAgwHeader;  // the whole frame's size once its header is in
  bool broken_ = false;
};

// The little-endian 32-bit number at the start of a frame's data ('Y', 'R'),
// or -1 when the data is shorter.
int64_t agwNumber(std::string_view data);
// The same number as data's four bytes.
std::string agwNumberData(uint32_t n);

}  // namespace nodus
