// Memory over many transfers: one program context, as one long run of NODUS,
// sends and receives a file a thousand times over the in-memory link with the
// real console, and its resident size is read along the way.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <sstream>

#include "core/core.h"
#include "figures.h"
#include "tnc/radio/sim_yapp.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus::bench {

namespace {

// Resident size after 1000 transfers, and whether a second thousand adds to it.
constexpr int kTransfers = 1000;
constexpr size_t kFileSize = 100 * 1024;
constexpr long kGoalKb = 16 * 1024;
constexpr long kGrowthToleranceKb = 64;

void runTransfers() {
  SystemClock clock;
  MemoryLink link;
  std::unique_ptr<Screen> screen = makeScreen();
  Rig rig(link, screen->console(), clock);
  Nodus& n = *rig.n;
  bool ok = true;
  SimYapp station([&](std::string_view b, double) { link.deliver(b); },
                  [&](const SimYapp::Outcome& o, double) { ok = ok && o.ok; });
  link.onWritten = [&](std::string_view bytes) {
    for (char c : bytes) station.take(uint8_t(c), 0);
  };
  link.onEmpty = [&] {
    for (int i = 0; i < 16 && station.sendNextBlock(0); ++i) {
    }
  };
  const std::string content = sampleContent(kFileSize);
  writeHostFile(rig.path("TX.BIN"), content);
  long afterFirst = 0;
  for (int i = 1; i <= 2 * kTransfers; ++i) {
    if (i % 2) {
      screen->type("Y\r\rTX.BIN\r");
      yappSend(n);
    } else {
      station.send("RX.BIN", content, 0);
      screen->type("Y\r\rRX.BIN\r");
      captureMenu(n);
      yappReceiveLoop(n);
      ok = ok && readHostFile(rig.path("RX.BIN")) == content;
      std::filesystem::remove(rig.path("RX.BIN"));
    }
    idleWait(n, n.clock.monotonicSeconds());
    if (i == kTransfers) afterFirst = residentKb(getpid());
  }
  std::ostringstream s;
  s << afterFirst << ' ' << residentKb(getpid()) << ' ' << ok;
  report(s.str());
}

std::string mb(long kb) { return fixed(double(kb) / 1024, 1) + " MB"; }

}  // namespace

void measureGrowth() {
  std::printf("\n5. Memory over %d transfers\n", 2 * kTransfers);
  Child child(runTransfers);
  std::istringstream in(child.nextLine(600));
  long first = 0, second = 0;
  int ok = 0;
  in >> first >> second >> ok;
  const std::string cond = "transfers of " + std::to_string(kFileSize) +
                           " bytes, sending and reception in turn, one program context, " + screenKind();
  if (!in || !ok) {
    addFigure({"5. Resident size after 1000 transfers", "transfers failed", "< 16 MB", false, cond});
    return;
  }
  addFigure({"5. Resident size after 1000 transfers", mb(first), "< 16 MB", first < kGoalKb, cond});
  addFigure({"5. Growth over the next 1000 transfers", std::to_string(second - first) + " kB",
             "none (< 64 kB)", second - first < kGrowthToleranceKb, cond});
}

}  // namespace nodus::bench
