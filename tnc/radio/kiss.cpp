// KISS framing: escaping on the way out, frame collection on the way in.
#include "tnc/radio/kiss.h"

namespace nodus {

std::string kissEncode(int port, uint8_t command, std::string_view payload) {
  std::string out;
  out.reserve(payload.size() + payload.size() / 8 + 3);
  // Ports 12 to 15 make a type byte of FEND or FESC: escaped like the rest.
  const auto put = [&out](uint8_t b) {
    if (b == kiss::kFend) {
      out += char(kiss::kFesc);
      out += char(kiss::kTfend);
    } else if (b == kiss::kFesc) {
      out += char(kiss::kFesc);
      out += char(kiss::kTfesc);
    } else {
      out += char(b);
    }
  };
  out += char(kiss::kFend);
  put(uint8_t(((port & 0x0F) << 4) | (command & 0x0F)));
  for (char c : payload) put(uint8_t(c));
  out += char(kiss::kFend);
  return out;
}

std::vector<KissFrame> KissDecoder::feed(std::string_view bytes) {
  std::vector<KissFrame> frames;
  for (char c : bytes) {
    const uint8_t b = uint8_t(c);
    if (b == kiss::kFend) {
      if (inFrame_ && (broken_ || escaped_)) {
        ++dropped_;
      } else if (inFrame_ && !frame_.empty()) {
        const uint8_t first = uint8_t(frame_[0]);
        frames.push_back({first >> 4, uint8_t(first & 0x0F), frame_.substr(1)});
      }
      frame_.clear();
      inFrame_ = true;
      escaped_ = broken_ = false;
      continue;
    }
    // Bytes before the first FEND are line noise.
    if (!inFrame_ || broken_) continue;
    if (escaped_) {
      escaped_ = false;
      if (b == kiss::kTfend) {
        frame_ += char(kiss::kFend);
      } else if (b == kiss::kTfesc) {
        frame_ += char(kiss::kFesc);
      } else {
        broken_ = true;
        continue;
      }
    } else if (b == kiss::kFesc) {
      escaped_ = true;
      continue;
    } else {
      frame_ += c;
    }
    if (frame_.size() > kiss::kMaxFrame + 1) {
      broken_ = true;
      frame_.clear();
    }
  }
  return frames;
}

}  // namespace nodus
