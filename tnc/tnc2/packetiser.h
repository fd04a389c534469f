// The bytes the program writes for one connection in transparent mode,
// gathered into packets: a packet goes when it holds PACLEN bytes, or once
// no byte has come for a moment, so that a packet written in pieces travels
// whole. Each stream keeps one for its connection (tnc/tnc2/tnc_stream.h),
// whatever radio side carries it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace nodus {

class Packetiser {
 public:
  // How long the bytes wait for more.
  static constexpr double kGather = 0.05;

  // Adds a byte written at `t`; true once the packet holds `paclen` bytes.
  bool add(uint8_t b, size_t paclen, double t);
  // When the bytes gathered go without more; infinity while there are none.
  double due() const;
  bool empty() const { return bytes_.empty(); }
  size_t size() const { return bytes_.size(); }
  // The first `most` bytes gathered (all of them by default); the rest stay.
  std::string take(size_t most = std::string::npos);
  void clear() { bytes_.clear(); }

 private:
  std::string bytes_;
  double lastByteAt_ = 0;
};

}  // namespace nodus
