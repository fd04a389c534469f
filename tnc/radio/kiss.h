// KISS framing between the computer and a KISS TNC: frames between FEND
// bytes with FEND and FESC escaped, a first byte holding the TNC port and
// the command. Pure: bytes in, frames out, and frames back to bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace nodus {

namespace kiss {
constexpr uint8_t kFend = 0xC0;
constexpr uint8_t kFesc = 0xDB;
constexpr uint8_t kTfend = 0xDC;
constexpr uint8_t kTfesc = 0xDD;
// The low nibble of the first byte of a frame.
constexpr uint8_t kData = 0;
constexpr uint8_t kTxDelay = 1;
constexpr uint8_t kPersistence = 2;
constexpr uint8_t kSlotTime = 3;
constexpr uint8_t kTxTail = 4;
// Longer frames are no AX.25 frame of ours: dropped, not buffered.
constexpr size_t kMaxFrame = 1024;
}  // namespace kiss

struct KissFrame {
  int port = 0;  // 0-15
  uint8_t command = kiss::kData;
  std::string payload;  // unescaped
};

// The bytes of one frame, FEND to FEND.
std::string kissEncode(int port, uint8_t command, std::string_view payload);

// Collects frames from a byte stream that may cut them anywhere.
class KissDecoder {
 public:
  // The frames completed by these bytes. Empty frames (FEND FEND) are the
  // usual separator and yield nothing.
  std::vector<KissFrame> feed(std::string_view bytes);
  // Frames too long, or with an escape that is no escape.
  uint64_t dropped() const { return dropped_; }

 private:
  std::string frame_;
  bool inFrame_ = false;
  bool escaped_ = false;
  bool broken_ = false;
  uint64_t dropped_ = 0;
};

}  // namespace nodus
