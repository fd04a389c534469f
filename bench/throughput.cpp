// YAPP at full speed: a file received and sent over an unthrottled link, the
// progress panel drawn after every packet, the far end a YAPP station of the
// simulated TNC. Once over an in-memory link, once over the real descriptor
// link on a socket pair with the station in a thread of its own.
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <thread>

#include "core/core.h"
#include "figures.h"
#include "tnc/radio/sim_yapp.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus::bench {

namespace {

constexpr size_t kFileSize = 8'000'000;  // the size field of YAPP holds 7 digits
constexpr int kRuns = 5;
constexpr double kGoal = 50;  // MB/s
// Blocks the station puts on an empty link at once: one 4 kB device read.
constexpr int kBlocksPerRead = 16;

struct Outcome {
  double seconds = 0;
  // Time the station spent in the program's thread (in-memory link only):
  // on the air it runs on another machine.
  double stationSeconds = 0;
  bool ok = false;
};

// The program's side of one transfer; `send` chooses the direction.
Outcome runProgramSide(Nodus& n, Screen& screen, bool send) {
  const double start = now();
  if (send) {
    screen.type("Y\r\rTX.BIN\r");
    yappSend(n);
  } else {
    screen.type("Y\r\rRX.BIN\r");
    captureMenu(n);
    yappReceiveLoop(n);
  }
  Outcome o;
  o.seconds = now() - start;
  return o;
}

Outcome overMemory(bool send, const std::string& content) {
  SystemClock clock;
  MemoryLink link;
  std::unique_ptr<Screen> screen = makeScreen();
  Rig rig(link, screen->console(), clock);
  SimYapp::Outcome done;
  SimYapp station([&](std::string_view b, double) { link.deliver(b); },
                  [&](const SimYapp::Outcome& o, double) { done = o; });
  double stationSeconds = 0;
  link.onWritten = [&](std::string_view bytes) {
    const double t0 = now();
    for (char c : bytes) station.take(uint8_t(c), 0);
    stationSeconds += now() - t0;
  };
  link.onEmpty = [&] {
    const double t0 = now();
    for (int i = 0; i < kBlocksPerRead && station.sendNextBlock(0); ++i) {
    }
    stationSeconds += now() - t0;
  };
  if (send)
    writeHostFile(rig.path("TX.BIN"), content);
  else
    station.send("RX.BIN", content, 0);
  Outcome o = runProgramSide(*rig.n, *screen, send);
  o.stationSeconds = stationSeconds;
  link.service();  // the last answer (AT), as the main loop's next rest pushes it out
  o.ok = done.ok && (send ? done.data == content : readHostFile(rig.path("RX.BIN")) == content);
  return o;
}

Outcome overSocket(bool send, const std::string& content) {
  SystemClock clock;
  SocketLink link(clock);
  link.dcdOn = true;  // a transfer needs the carrier
  std::unique_ptr<Screen> screen = makeScreen();
  Rig rig(link, screen->console(), clock);
  std::atomic<bool> finished{false}, quit{false};
  SimYapp::Outcome done;
  if (send) writeHostFile(rig.path("TX.BIN"), content);
  // The station: everything it emits goes out through the far end as the
  // socket takes it; a send is pumped while the socket has room.
  std::thread far([&] {
    std::string out;
    SimYapp station([&](std::string_view b, double) { out.append(b); },
                    [&](const SimYapp::Outcome& o, double) {
                      done = o;
                      finished = true;
                    });
    if (!send) station.send("RX.BIN", content, 0);
    const int fd = link.device();
    char buf[4096];
    while (!quit && (!finished || !out.empty())) {
      while (out.size() < (64 << 10) && station.sendNextBlock(0)) {
      }
      pollfd p{fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
      if (poll(&p, 1, 100) <= 0) continue;
      if (p.revents & POLLIN) {
        ssize_t got = ::read(fd, buf, sizeof buf);
        if (got <= 0) return;
        for (ssize_t i = 0; i < got; ++i) station.take(uint8_t(buf[i]), 0);
      }
      if (!out.empty() && (p.revents & POLLOUT)) {
        ssize_t put = ::write(fd, out.data(), out.size());
        if (put > 0) out.erase(0, size_t(put));
      }
    }
  });
  Outcome o = runProgramSide(*rig.n, *screen, send);
  // The last answer (AT) leaves with the next service of the link, as the
  // main loop's next rest would do it.
  const double giveUp = now() + 5;
  while (!finished && now() < giveUp) idleWait(*rig.n, rig.n->clock.monotonicSeconds() + 0.001);
  quit = true;
  far.join();
  link.close();
  o.ok = finished && done.ok && (send ? done.data == content : readHostFile(rig.path("RX.BIN")) == content);
  return o;
}

// The goal holds for the in-memory link; the descriptor link shows what the
// device's system calls add (`informational`).
void figure(const char* linkName, bool send, Outcome (*run)(bool, const std::string&),
            const std::string& content, bool informational) {
  std::vector<double> rates, wholeRates;
  bool ok = true;
  for (int i = 0; i < kRuns; ++i) {
    // Each run in a process of its own: the console takes over its terminal.
    Child child([&] {
      Outcome o = run(send, content);
      report(std::to_string(o.seconds) + " " + std::to_string(o.stationSeconds) + " " + std::to_string(o.ok));
    });
    double seconds = 0, station = 0;
    int good = 0;
    ok = ok && std::sscanf(child.nextLine(120).c_str(), "%lf %lf %d", &seconds, &station, &good) == 3 &&
         good == 1;
    rates.push_back(ok ? double(content.size()) / 1e6 / (seconds - station) : 0);
    wholeRates.push_back(ok ? double(content.size()) / 1e6 / seconds : 0);
  }
  std::sort(rates.begin(), rates.end());
  std::sort(wholeRates.begin(), wholeRates.end());
  const double median = rates[rates.size() / 2], wholeMedian = wholeRates[wholeRates.size() / 2];
  addFigure({std::string("2. YAPP ") + (send ? "sending" : "reception") + ", " + linkName,
             ok ? fixed(median, 1) + " MB/s" : "transfer failed", informational ? "(none)" : ">= 50 MB/s",
             ok && median >= kGoal,
             std::to_string(content.size()) + "-byte file, median of " + std::to_string(kRuns) + " (" +
                 fixed(rates.front(), 1) + " to " + fixed(rates.back(), 1) + ")" +
                 ", panel after every packet, " + screenKind() +
                 (wholeMedian < median ? ", the station's time in the same thread taken out (with it: " +
                                             fixed(wholeMedian, 1) + " MB/s)"
                                       : ", the station in a thread of its own"),
             informational});
}

}  // namespace

void measureThroughput() {
  std::printf("\n2. YAPP over an unthrottled link\n");
  const std::string content = sampleContent(kFileSize);
  for (bool send : {false, true}) figure("in-memory link", send, overMemory, content, false);
  for (bool send : {false, true}) figure("socket-pair descriptor link", send, overSocket, content, true);
}

// One reception and one send over the descriptor link, for counting the
// program's system calls from outside (the station runs in another thread).
void runSyscallSample(size_t size) {
  const std::string content = sampleContent(size);
  for (bool send : {false, true})
    if (!overSocket(send, content).ok) throw std::runtime_error("sample transfer failed");
}

}  // namespace nodus::bench
