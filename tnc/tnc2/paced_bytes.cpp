// Runs of paced bytes: a push that follows on a busy wire extends the last
// run; one after a pause starts a new run.
#include "tnc/tnc2/paced_bytes.h"

#include <algorithm>

namespace nodus {

void PacedBytes::push(std::string_view bytes, double t, double byteTime) {
  if (bytes.empty()) return;
  const double start = std::max(freeAt_, t) + byteTime;
  Run* last = runs_.empty() ? nullptr : &runs_.back();
  // Bytes that reach a wire still busy come right behind the last run.
  const bool follows = last && last->step == byteTime && t <= freeAt_;
  if (follows) {
    last->bytes.append(bytes);
  } else {
    runs_.push_back({start, byteTime, std::string(bytes)});
  }
  size_ += bytes.size();
  freeAt_ = runs_.back().at(runs_.back().bytes.size() - 1);
}

double PacedBytes::frontAt() const { return runs_.front().at(runs_.front().head); }

void PacedBytes::pop() {
  Run& r = runs_.front();
  --size_;
  if (++r.head == r.bytes.size()) {
    runs_.pop_front();
    return;
  }
  // A long run read from the front gives back its read part now and then.
  if (r.head >= 4096 && r.head * 2 >= r.bytes.size()) {
    r.bytes.erase(0, r.head);
    r.given += r.head;
    r.head = 0;
  }
}

double PacedBytes::at(size_t i) const {
  for (const Run& r : runs_) {
    const size_t left = r.bytes.size() - r.head;
    if (i < left) return r.at(r.head + i);
    i -= left;
  }
  return freeAt_;
}

// Bytes dropped never take their time on the wire: what comes next goes at
// once, not behind them.
void PacedBytes::clear() {
  runs_.clear();
  size_ = 0;
  freeAt_ = 0;
}

}  // namespace nodus
