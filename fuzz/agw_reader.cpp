// Fuzz target: the AGWPE server's frame reader on whatever a client sends.
// Checks that the stream cut at every byte gives the frames the whole gives,
// that a stream is lost exactly where the whole decoder says so, and that
// the reader never holds more than one frame's bound.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/link/agw_codec.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {
// Small, so that short inputs reach the bound.
constexpr size_t kBound = 64;
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  AgwReader whole(kBound);
  std::vector<AgwFrame> expected;
  const bool wholeOk = whole.feed(bytes, expected);
  if (whole.held() > kAgwHeader + kBound) broken("held more than one frame's bound");
  // The reader and the client's decoder agree on every frame within the bound.
  if (wholeOk) {
    const AgwDecoded d = decodeAgw(bytes);
    if (d.frames != expected) broken("the reader and the decoder disagree");
  }
  for (size_t cut = 0; cut <= size; ++cut) {
    AgwReader reader(kBound);
    std::vector<AgwFrame> got;
    const bool ok = reader.feed(std::string_view(bytes).substr(0, cut), got) &&
                    reader.feed(std::string_view(bytes).substr(cut), got);
    if (ok != wholeOk || got != expected) broken("a cut gives other frames than the whole");
    if (reader.held() > kAgwHeader + kBound) broken("held more than one frame's bound");
  }
  // Byte by byte.
  AgwReader reader(kBound);
  std::vector<AgwFrame> got;
  bool ok = true;
  for (char c : bytes) {
    ok = reader.feed(std::string_view(&c, 1), got) && ok;
    if (reader.held() > kAgwHeader + kBound) broken("held more than one frame's bound");
  }
  if (ok != wholeOk || got != expected) broken("byte by byte gives other frames than the whole");
  return 0;
}
