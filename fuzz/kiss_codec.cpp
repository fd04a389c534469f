// Fuzz target: the KISS frame decoder on whatever a KISS TNC or server may
// send. Checks that a frame decoded is no longer than the limit, that every
// frame decoded comes back whole through the encoder (type byte included),
// that the stream cut in two gives the same frames as at once, and that the
// decoder's memory stays bounded while the input is said over and over.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tnc/radio/kiss.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

bool same(const KissFrame& a, const KissFrame& b) {
  return a.port == b.port && a.command == b.command && a.payload == b.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  KissDecoder whole;
  const std::vector<KissFrame> frames = whole.feed(bytes);
  for (const KissFrame& f : frames) {
    if (f.payload.size() > kiss::kMaxFrame) broken("a frame beyond the limit");
    if (f.port < 0 || f.port > 15 || f.command > 15) broken("a type byte out of range");
    KissDecoder again;
    const std::vector<KissFrame> back = again.feed(kissEncode(f.port, f.command, f.payload));
    if (back.size() != 1 || !same(back[0], f)) broken("round trip of port " + std::to_string(f.port));
  }
  const size_t cutAt = size == 0 ? 0 : data[0] % (size + 1);
  KissDecoder pieces;
  std::vector<KissFrame> split = pieces.feed(bytes.substr(0, cutAt));
  for (KissFrame& f : pieces.feed(bytes.substr(cutAt))) split.push_back(std::move(f));
  if (split.size() != frames.size() || pieces.dropped() != whole.dropped())
    broken("the pieces decode to other frames than the whole");
  for (size_t i = 0; i < split.size(); ++i)
    if (!same(split[i], frames[i])) broken("a piece's frame differs from the whole's");

  // The same bytes again and again, as a device that never stops: taken a
  // read at a time, they cost the decoder no more than one frame.
  const std::string stream = flood(bytes, size_t(256) << 10);
  const size_t base = heapInUse();
  KissDecoder endless;
  for (size_t at = 0; at < stream.size(); at += 4096) {
    endless.feed(std::string_view(stream).substr(at, 4096));
    checkHeap(base, 64 * 1024, "KISS decoder");
  }
  return 0;
}
