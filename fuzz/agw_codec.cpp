// Fuzz target: the AGWPE frame decoder on whatever a server (or anything
// listening on its port) may send. Checks that it takes only whole frames,
// that taking the stream in two pieces gives the same frames as at once,
// and that every frame survives the round trip through the encoder.
#include "platform/link/agw_codec.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const AgwDecoded whole = decodeAgw(bytes);
  if (whole.used > bytes.size()) broken("used more bytes than there are");
  size_t sum = 0;
  for (const AgwFrame& f : whole.frames) {
    sum += kAgwHeader + f.data.size();
    if (f.data.size() > kAgwMaxData) broken("a frame larger than the limit");
    if (f.from.size() > 10 || f.to.size() > 10) broken("a call longer than its field");
    AgwFrame cut = f;
    cut.from.resize(std::min<size_t>(cut.from.size(), 9));
    cut.to.resize(std::min<size_t>(cut.to.size(), 9));
    const AgwDecoded again = decodeAgw(encodeAgw(cut));
    if (again.frames.size() != 1 || !(again.frames[0] == cut)) broken("round trip");
  }
  if (sum != whole.used) broken("the frames do not add up to the bytes used");
  // The same stream cut where its first byte says.
  const size_t cutAt = size == 0 ? 0 : data[0] % (size + 1);
  const AgwDecoded first = decodeAgw(bytes.substr(0, cutAt));
  std::string rest = bytes.substr(first.used);
  const AgwDecoded second = decodeAgw(rest);
  if (first.broken || second.broken) {
    if (!whole.broken) broken("a piece broke where the whole did not");
    return 0;
  }
  if (first.frames.size() + second.frames.size() != whole.frames.size() ||
      first.used + second.used != whole.used)
    broken("the pieces decode to other frames than the whole");
  return 0;
}
