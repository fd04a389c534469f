// Fuzz target: the RFC 2217 server on whatever a client may send, with the
// TNC's lines changing between reads. Checks that the stream cut in two
// gives the same data and answers as at once, that every answer is a whole
// verb or subnegotiation, that the answers stay within a few times the
// input, and that memory stays bounded while the input is said over and over.
#include "platform/link/rfc2217_server.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;
using namespace nodus::telnet;

namespace {

struct Result {
  std::string data, wire;
  bool operator==(const Result&) const = default;
};

// The lines change before each piece, from the piece's first byte.
Result serve(const std::vector<std::string_view>& pieces) {
  Rfc2217Server server;
  Result r;
  r.wire = server.start();
  for (std::string_view p : pieces) {
    if (!p.empty()) server.modemLines(p[0] & 1, p[0] & 2, r.wire);
    server.fromClient(p, r.data, r.wire);
  }
  return r;
}

// Every answer is IAC verb option, or IAC SB ... IAC SE with IAC doubled
// inside.
void checkWellFormed(const std::string& wire) {
  for (size_t i = 0; i < wire.size();) {
    if (uint8_t(wire[i]) != kIac || i + 2 >= wire.size()) broken("an answer that is not a command");
    const uint8_t verb = uint8_t(wire[i + 1]);
    if (verb >= kWill && verb <= kDont) {
      i += 3;
      continue;
    }
    if (verb != kSb) broken("an answer that is neither a verb nor a subnegotiation");
    size_t j = i + 2;
    for (;; ++j) {
      if (j + 1 >= wire.size()) broken("an unterminated subnegotiation");
      if (uint8_t(wire[j]) != kIac) continue;
      if (uint8_t(wire[j + 1]) == kSe) break;
      if (uint8_t(wire[j + 1]) != kIac) broken("a lone IAC inside a subnegotiation");
      ++j;
    }
    i = j + 2;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Result whole = serve({bytes});
  if (whole.data.size() > size) broken("more data than bytes");
  checkWellFormed(whole.wire);
  // The greeting, and per input byte at most a few bytes of answer.
  if (whole.wire.size() > 64 + 4 * size) broken("answers out of proportion to the input");
  const size_t cutAt = size == 0 ? 0 : data[0] % (size + 1);
  const std::string_view first = bytes.substr(0, cutAt), second = bytes.substr(cutAt);
  // The lines as the whole run set them, so that only the cut differs.
  std::vector<std::string_view> pieces{first, second};
  if (!first.empty() && !second.empty() && (first[0] & 3) == (second[0] & 3) && !(serve(pieces) == whole))
    broken("the pieces read otherwise than the whole");

  // Said over and over by a client that never stops: nothing piles up.
  const std::string stream = flood(std::string(bytes), size_t(256) << 10);
  const size_t base = heapInUse();
  Rfc2217Server server;
  server.start();
  std::string got, wire;
  for (size_t at = 0; at < stream.size(); at += 4096) {
    server.fromClient(std::string_view(stream).substr(at, 4096), got, wire);
    got.clear();
    wire.clear();
    checkHeap(base, 64 * 1024, "RFC 2217 server");
  }
  return 0;
}
