// The bytes the program writes, gathered into packets: a packet goes when it
// holds PACLEN bytes, or a while after its last byte (or its first), so that
// a packet written in pieces travels whole. Each stream keeps one for the
// transparent bytes of its connection (tnc/tnc2/tnc_stream.h), whatever
// radio side carries it, and the converse line is one, timed by PACTIME.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace nodus {

class Packetiser {
 public:
  // How long transparent bytes wait for more.
  static constexpr double kGather = 0.05;

  // Adds a byte written at `t`; true once the packet holds `paclen` bytes.
  bool add(uint8_t b, size_t paclen, double t);
  // When the bytes gathered go without more: `wait` after the last byte,
  // or with `fromFirst` after the first; infinity while there are none.
  double due(double wait = kGather, bool fromFirst = false) const;
  bool empty() const { return bytes_.empty(); }
  size_t size() const { return bytes_.size(); }
  // The first `most` bytes gathered (all of them by default); the rest stay.
  std::string take(size_t most = std::string::npos);
  void clear() { bytes_.clear(); }
  // The bytes themselves, for the editor of a line being typed (backspace,
  // CANLINE).
  std::string& bytes() { return bytes_; }

 private:
  std::string bytes_;
  double firstByteAt_ = 0, lastByteAt_ = 0;
};

}  // namespace nodus
