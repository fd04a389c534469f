// Fuzz target: the Telnet reading of the RFC 2217 client on whatever a
// server may send, with the options the client offers and accepts. Checks
// that the stream cut in two gives the same data, subnegotiations and
// answers as at once, that an option the client does not take is refused
// once however often it is asked, and that memory stays bounded while the
// input is said over and over.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/link/telnet.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;
using namespace nodus::telnet;

namespace {

// The client's own choice: BINARY and SUPPRESS-GO-AHEAD both ways, and
// COM-PORT-OPTION on its side.
Options clientOptions() {
  return Options({kOptBinary, kOptSuppressGoAhead, kOptComPort}, {kOptBinary, kOptSuppressGoAhead});
}

bool offered(uint8_t o) { return o == kOptBinary || o == kOptSuppressGoAhead || o == kOptComPort; }
bool accepted(uint8_t o) { return o == kOptBinary || o == kOptSuppressGoAhead; }

struct Client : Reader::Handler {
  Options options = clientOptions();
  std::string answers;
  std::vector<std::string> subs;
  void option(uint8_t verb, uint8_t option) override { options.negotiate(verb, option, answers); }
  void subnegotiation(std::string_view body) override {
    if (body.size() > Reader::kSubLimit) broken("a subnegotiation beyond the limit");
    subs.emplace_back(body);
  }
};

struct Result {
  std::string data, answers;
  std::vector<std::string> subs;
  bool operator==(const Result&) const = default;
};

Result read(const std::vector<std::string_view>& pieces) {
  Reader reader;
  Client client;
  Result r;
  for (std::string_view p : pieces) reader.read(p, r.data, client);
  r.answers = client.answers;
  r.subs = client.subs;
  return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const Result whole = read({bytes});
  if (whole.data.size() > size) broken("more data than bytes");
  const size_t cutAt = size == 0 ? 0 : data[0] % (size + 1);
  if (!(read({bytes.substr(0, cutAt), bytes.substr(cutAt)}) == whole))
    broken("the pieces read otherwise than the whole");

  // Each answer is one verb; a refusal of an option the client does not
  // take comes once for each side, however often the server asks.
  if (whole.answers.size() % 3 != 0) broken("an answer that is not a verb");
  std::map<std::pair<uint8_t, uint8_t>, int> refusals;
  for (size_t i = 0; i + 2 < whole.answers.size(); i += 3) {
    const uint8_t verb = uint8_t(whole.answers[i + 1]), option = uint8_t(whole.answers[i + 2]);
    if (uint8_t(whole.answers[i]) != kIac || verb < kWill || verb > kDont)
      broken("an answer that is not a verb");
    const bool ours = verb == kWill || verb == kWont;
    if ((ours ? !offered(option) : !accepted(option)) && ++refusals[{verb, option}] > 1)
      broken("option " + std::to_string(option) + " refused twice");
  }

  // Said over and over, read by the link a piece at a time and its answers
  // sent on: nothing piles up.
  const std::string stream = flood(std::string(bytes), size_t(256) << 10);
  const size_t base = heapInUse();
  Reader reader;
  Client client;
  std::string got;
  for (size_t at = 0; at < stream.size(); at += 4096) {
    reader.read(std::string_view(stream).substr(at, 4096), got, client);
    got.clear();
    client.answers.clear();
    client.subs.clear();
    checkHeap(base, 64 * 1024, "Telnet reader");
  }
  return 0;
}
