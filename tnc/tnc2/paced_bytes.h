// The bytes on the software TNC's wire to or from the program, each with the
// time it arrives, kept as runs of bytes one byte time apart: a flood costs
// its bytes, not a time stamp for each of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

namespace nodus {

class PacedBytes {
 public:
  // Bytes that start arriving at `t`, one `byteTime` after another, behind
  // those already queued (the wire carries one byte at a time).
  void push(std::string_view bytes, double t, double byteTime);
  bool empty() const { return size_ == 0; }
  size_t size() const { return size_; }
  // The oldest byte and when it arrives; call only when not empty.
  uint8_t front() const { return uint8_t(runs_.front().bytes[runs_.front().head]); }
  double frontAt() const;
  void pop();
  // When byte i (0 the oldest) arrives; i below size().
  double at(size_t i) const;
  // When the wire is free for a byte after the queued ones.
  double freeAt() const { return freeAt_; }
  void clear();

 private:
  // Byte k of a run, counted from its first push, arrives at first + k * step:
  // one product, not a sum, so that a byte's time is the same whenever it
  // is asked for.
  struct Run {
    double first;  // when the run's first byte arrives
    double step;   // the time of one byte
    std::string bytes;
    size_t head = 0;
    size_t given = 0;  // bytes read and given back from the front of `bytes`
    double at(size_t i) const { return first + step * double(given + i); }
  };
  std::deque<Run> runs_;
  size_t size_ = 0;
  double freeAt_ = 0;
};

}  // namespace nodus
