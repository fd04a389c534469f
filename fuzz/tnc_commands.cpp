// Fuzz target: the TNC's command interpreter, on the simulated radio, with
// what a program types: any bytes in pieces as time passes (control
// characters, converse and transparent mode, the way back), or lines sent
// one by one as a parameter file is, or either said over and over by a
// program that does not read; and a memory of the fuzzer's own replayed
// first. Checks that the program's queue stays within its size and memory
// bounded under a flood, and that whatever the TNC wrote to its memory the
// next TNC takes back whole: no line refused, and the same memory again.
#include <stdlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "test_platform.h"
#include "tnc/radio/sim_radio.h"
#include "tnc/tnc2/software_tnc.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace fs = std::filesystem;

namespace {

const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";
// A flood, for a program that does not read and for one that does (a "?"
// says some 700 bytes back for every 2).
constexpr size_t kFlood = size_t(256) << 10, kReadFlood = size_t(8) << 10;
// What the TNC and its queues may hold together under a flood: a queue
// filled a byte at a time keeps some 60 bytes for each byte, and the input
// (10 000) and the output (20 000, the echo among it) both fill so.
constexpr size_t kHeapBound = size_t(2) << 20;
// Silences in a flood stop at this many, within the test clock's limit.
constexpr int kMostSilences = 1000;

const fs::path& memoryFile() {
  static const fs::path file = [] {
    std::string tmpl = (fs::temp_directory_path() / "nodus-fuzz-commands-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) broken("mkdtemp");
    return fs::path(tmpl) / "simulated.tnc";
  }();
  return file;
}

std::unique_ptr<SoftwareTnc> makeTnc(test::TestClock& clock) {
  TncOptions o;
  o.pacing = false;
  o.memory = memoryFile();
  auto tnc = std::make_unique<SoftwareTnc>(clock, std::make_unique<SimRadio>(), o);
  tnc->open(kSettings);
  return tnc;
}

// The program reads what is there, unless it does not read at all; what it
// read, when it is to be kept.
std::string look(SoftwareTnc& tnc, bool reads, bool keep = false) {
  if (size_t(tnc.bytesWaiting()) > SoftwareTnc::kQueue) broken("the program's queue beyond its size");
  std::string got;
  while (reads && tnc.bytesWaiting() > 0) {
    const char c = char(tnc.readByte());
    if (keep) got += c;
  }
  return got;
}

}  // namespace

// The first byte: 0x01 a memory of the input's own up to its first NUL,
// 0x02 the rest typed as lines, 0x04 the program does not read, 0x08 the
// typing said over and over; its high nibble the size of a piece typed
// (by 16, from 1).
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t flags = data[0];
  std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  fs::remove(memoryFile());
  if (flags & 0x01) {
    const size_t nul = rest.find('\0');
    std::ofstream(memoryFile(), std::ios::binary) << rest.substr(0, nul);
    rest = nul == std::string::npos ? "" : rest.substr(nul + 1);
  }
  const bool reads = !(flags & 0x04);
  const std::string typing = (flags & 0x08) ? flood(rest, reads ? kReadFlood : kFlood) : rest;
  const size_t piece = 1 + (flags >> 4) * 16;

  const size_t base = heapInUse();
  {
    test::TestClock clock;
    std::unique_ptr<SoftwareTnc> tnc = makeTnc(clock);
    look(*tnc, reads);
    if (flags & 0x02) {
      // A parameter file: each line once the last is answered.
      for (size_t at = 0; at < typing.size();) {
        size_t end = typing.find_first_of("\r\n", at);
        if (end == std::string::npos) end = typing.size();
        if (!tnc->write(typing.substr(at, end - at) + "\r")) break;
        clock.advance(0.05);
        tnc->service();
        look(*tnc, reads);
        checkHeap(base, kHeapBound, "parameter file");
        at = end + 1;
      }
    } else {
      // Pieces a tenth of a second apart; a NUL is a second of silence, so
      // that the guard times of the way back can be met.
      int silences = 0;
      for (size_t at = 0; at < typing.size();) {
        const size_t nul = typing.find('\0', at);
        const size_t n = std::min(piece, (nul == std::string::npos ? typing.size() : nul) - at);
        if (n > 0 && !tnc->write(std::string_view(typing).substr(at, n))) break;
        at += n;
        if (at < typing.size() && typing[at] == '\0') {
          if (silences++ < kMostSilences) clock.advance(0.9);
          ++at;
        }
        clock.advance(0.1);
        tnc->service();
        look(*tnc, reads);
        checkHeap(base, kHeapBound, "typing");
      }
    }
    // Time for what was started: guard times, PACTIME, beacons, the memory.
    for (int i = 0; i < 30; ++i) {
      clock.advance(1);
      tnc->service();
      look(*tnc, true);
    }
  }

  // What the memory holds now comes back whole, and is the same again.
  std::string kept;
  {
    std::ifstream in(memoryFile(), std::ios::binary);
    kept.assign(std::istreambuf_iterator<char>(in), {});
  }
  {
    test::TestClock clock;
    std::unique_ptr<SoftwareTnc> again = makeTnc(clock);
    const std::string banner = look(*again, true, true);
    if (banner.find("*** TNC memory") != std::string::npos)
      broken("the TNC did not take back its own memory: " + banner.substr(0, 200));
    clock.advance(2);
    again->service();
  }
  std::ifstream in(memoryFile(), std::ios::binary);
  const std::string after(std::istreambuf_iterator<char>(in), {});
  if (after != kept) broken("the memory replayed is not the memory written");
  return 0;
}
