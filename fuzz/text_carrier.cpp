// Fuzz target: the carrier taken from a TNC's messages, on whatever the TNC
// prints, in pieces the input's first byte sizes. Checks that every byte
// the TNC sent is read by the program, in order, once the line has been
// silent, and that memory stays bounded while the input is said over and
// over, whether the program reads it or not.
#include "platform/link/text_carrier.h"

#include <cstddef>
#include <cstdint>
#include <string>

#include "test_platform.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";

std::string readAll(SerialLink& link) {
  std::string got;
  while (link.bytesWaiting() > 0) got += char(link.readByte());
  return got;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t piece = 1 + data[0] % 64;  // the low bits: the size of the TNC's writes
  const std::string bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  {
    test::TestClock clock;
    test::TestLink tnc(clock);
    TextCarrierLink link(tnc, clock, CarrierSource::text);
    link.open(kSettings);
    std::string got;
    for (size_t at = 0; at < bytes.size(); at += piece) {
      tnc.feed(bytes.substr(at, piece));
      clock.advance(0.1);
      link.service();
      got += readAll(link);
      link.dcd();
    }
    clock.advance(TextCarrierLink::kSilence + TextCarrierLink::kHoldLimit + 1);
    link.service();
    got += readAll(link);
    if (got != bytes) broken("the program read other bytes than the TNC sent");
  }
  if (bytes.empty()) return 0;

  // The TNC printing the input without end: the device hands it on a read at
  // a time, and the link holds at most its queue, read or not (not read, it
  // stops taking and the device keeps the rest).
  // The long flood that fills the queue costs half a second: every other
  // input (the top bit of its first byte) runs it.
  for (bool reading : {true, false}) {
    if (!reading && !(data[0] & 0x80)) continue;
    const size_t total = reading ? size_t(256) << 10 : TextCarrierLink::kReceiveLimit + (512 << 10);
    const size_t bound = reading ? size_t(128) << 10 : TextCarrierLink::kReceiveLimit * 3 / 2;
    const std::string stream = flood(bytes, total);
    const size_t base = heapInUse();
    test::TestClock clock;
    test::TestLink tnc(clock);
    TextCarrierLink link(tnc, clock, CarrierSource::text);
    link.open(kSettings);
    size_t at = 0;
    for (size_t step = 0; step < stream.size() / 4096 + 16 && at < stream.size(); ++step) {
      if (tnc.bytesWaiting() == 0) {
        tnc.feed(stream.substr(at, 4096));
        at += 4096;
      }
      clock.advance(0.01);
      link.service();
      if (reading) readAll(link);
      checkHeap(base, bound, reading ? "read" : "not read");
    }
  }
  return 0;
}
