// Fuzz target: the header data parser and the reading of a resume request.
// Checks that a parsed header is consistent with its data and survives the
// round trip through the packet the sender builds, and that whatever offset
// a resume request names, the block plan stays inside the file or the send
// is refused.
#include <algorithm>
#include <array>

#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"
#include "world.h"
#include "yapp/yapp.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

void checkHeader(const std::string& data) {
  std::string name;
  int32_t size = 0;
  if (!parseHeaderData(data, name, size)) return;
  if (size <= 0) broken("a header with no positive size was accepted");
  if (data.compare(0, name.size(), name) != 0) broken("the name is not the start of the header data");
  if (name.find('\0') != std::string::npos) broken("a NUL inside the name");
  // What a sender builds from the parsed fields must parse back to them.
  if (name.size() > 245 || size > 9999999) return;
  std::string packet = buildHeaderPacket(name, numberText(size));
  if (uint8_t(packet[1]) != packet.size() - 2) broken("header length byte");
  std::string again;
  int32_t againSize = 0;
  if (!parseHeaderData(packet.substr(2), again, againSize) || again != name || againSize != size)
    broken("header round trip");
}

void checkResume(Input& in, const std::string& request) {
  World& w = world();
  w.reset();
  Nodus& n = *w.nodus;
  TerminalState& t = n.st;
  t.transferMode = 1;
  t.fileLength = int32_t(in.byte()) << 8 | in.byte();
  t.packetType = "\x15";
  t.packetLength = int32_t(std::min<size_t>(request.size(), 256));
  if (t.packetLength == 0) return;
  const std::string body = request.substr(0, size_t(t.packetLength));
  w.link->feed(body);
  const int32_t length = t.fileLength;
  try {
    checkResumeRequest(n);
  } catch (const TransferAbandoned&) {
    if (w.link->sent.find(" Resume errato !!") == std::string::npos) broken("refused resume without a word");
    return;
  }
  if (t.resumeOffset < 0 || t.resumeOffset > length) broken("resume offset outside the file");
  if (t.lastBlockLength < 0 || t.lastBlockLength > 255) broken("last block length");
  if (int64_t(t.fullBlocks) * 256 + t.lastBlockLength + t.resumeOffset != length) broken("block plan");
  // The offset is the number after the first two data bytes.
  if (t.resumeOffset != readNumber(std::string_view(body).substr(std::min<size_t>(2, body.size()))))
    broken("resume offset misread");
  // And the request the receiver builds names exactly its offset.
  std::string packet = buildResumePacket(t.resumeOffset);
  if (readNumber(std::string_view(packet).substr(4)) != t.resumeOffset) broken("resume round trip");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Input in(data, size);
  const uint8_t which = in.byte();
  if (which % 2 == 0) {
    checkHeader(in.rest());
  } else {
    const std::array<uint8_t, 2> fileSize{in.byte(), in.byte()};
    Input sizes(fileSize.data(), fileSize.size());
    checkResume(sizes, in.rest());
  }
  return 0;
}
