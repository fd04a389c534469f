// YAPP at the line rate: a 100 kB file sent to and fetched back from the demo
// station of the simulated TNC, whose wire is paced at 9600 and 115200 bit/s,
// timed against the time the line itself needs for the bytes of the exchange.
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "app/app.h"
#include "base/failure.h"
#include "core/core.h"
#include "figures.h"
#include "tnc/radio/sim_radio.h"
#include "tnc/tnc2/software_tnc.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus::bench {

namespace {

constexpr size_t kFileSize = 100 * 1024;
constexpr double kGoalPercent = 1.0;
// A transfer costs next to nothing: a small board's core at these rates.
constexpr double kCpuGoal9600 = 0.4, kCpuGoal115200 = 1.0;
constexpr double kEscAfter = 3.0;  // seconds into the send

// Forwards to the simulated TNC and counts the bytes that cross the link.
class CountingLink final : public SerialLink {
 public:
  explicit CountingLink(SerialLink& inner) : inner_(inner) {}
  uint64_t bytes = 0;

  void open(const std::string& settings) override { inner_.open(settings); }
  void close() override { inner_.close(); }
  bool isOpen() const override { return inner_.isOpen(); }
  void service() override { inner_.service(); }
  int bytesWaiting() override { return inner_.bytesWaiting(); }
  uint8_t readByte() override {
    ++bytes;
    return inner_.readByte();
  }
  bool write(std::string_view b) override {
    bool ok = inner_.write(b);
    if (ok) bytes += b.size();
    return ok;
  }
  bool cts() override { return inner_.cts(); }
  bool dcd() override { return inner_.dcd(); }
  void addWaits(WaitSet& w) override { inner_.addWaits(w); }

 private:
  SerialLink& inner_;
};

// The system's clock, counting the program's rests: the TNC's own waits for
// room as well as the program's idle waits.
class CountingClock final : public Clock {
 public:
  uint64_t rests = 0;
  DateTime now() override { return inner_.now(); }
  double monotonicSeconds() override { return inner_.monotonicSeconds(); }
  void rest(WaitSet& w) override {
    ++rests;
    inner_.rest(w);
  }

 private:
  SystemClock inner_;
};

double ownCpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Shows what arrives until the link has been quiet for `quiet` seconds.
void settle(Nodus& n, double quiet) {
  double last = now();
  while (now() - last < quiet) {
    while (n.link.bytesWaiting() > 0) {
      n.con.print(std::string(1, char(n.link.readByte())));
      last = now();
    }
    idleWait(n, n.clock.monotonicSeconds() + quiet - (now() - last));
  }
}

// Bytes of a YAPP exchange on the wire: SI, RR, HD, RF, the data packets
// with 2 bytes each, EF, AF, ET, AT.
uint64_t yappBytes(size_t size, size_t nameLength) {
  const uint64_t packets = (size + 255) / 256;
  return 2 + 2 + (nameLength + 12) + 2 + size + 2 * packets + 2 + 2 + 2 + 2;
}

struct Leg {
  double seconds, lineSeconds, cpu;
  bool ok;
  double rests = 0;  // the program's rests (idleWait) meanwhile
};

// Runs one timed stretch; the line's time is that of every byte crossing it.
template <typename Body>
Leg timed(CountingClock& clock, CountingLink& link, long speed, Body body) {
  link.bytes = 0;
  const uint64_t rests = clock.rests;
  const double cpu0 = ownCpuSeconds(), t0 = now();
  bool ok = body();
  const double seconds = now() - t0;
  return {seconds, double(link.bytes) * 10 / double(speed), ownCpuSeconds() - cpu0, ok,
          double(clock.rests - rests)};
}

std::string legText(const Leg& l) {
  std::ostringstream s;
  s.precision(9);
  s << l.seconds << ' ' << l.lineSeconds << ' ' << l.cpu << ' ' << l.ok << ' ' << l.rests;
  return s.str();
}

void runAtSpeed(long speed) {
  CountingClock clock;
  SoftwareTnc tnc(clock, std::make_unique<SimRadio>());
  CountingLink link(tnc);
  std::unique_ptr<Screen> screen = makeScreen();
  Rig rig(link, screen->console(), clock);
  Nodus& n = *rig.n;
  n.st.baudText = std::to_string(speed);
  openLink(n);
  initTnc(n);
  n.st.outText = "C IK0DEM\r";
  sendText(n);
  settle(n, 0.5);
  if (!link.dcd()) throw std::runtime_error("the demo station did not connect");

  const std::string content = sampleContent(kFileSize);
  writeHostFile(rig.path("UP.BIN"), content);
  const uint64_t sentBytes = yappBytes(kFileSize, 6);
  Leg up = timed(clock, link, speed, [&] {
    screen->type("Y\r\rUP.BIN\r");
    yappSend(n);
    // Nothing but the YAPP exchange crossed the line.
    return link.bytes == sentBytes;
  });
  settle(n, 0.5);  // the station's thank-you line
  Leg down = timed(clock, link, speed, [&] {
    screen->type("Y\ryapp UP.BIN\rDOWN.BIN\r");
    captureMenu(n);
    yappReceiveLoop(n);
    return readHostFile(rig.path("DOWN.BIN")) == content;
  });
  report(legText(up));
  report(legText(down));
}

// Esc pressed in the middle of a send at 9600 bit/s: seconds until the send
// has ended, the abort sent and the file closed.
void escDuringSend() {
  SystemClock clock;
  SoftwareTnc tnc(clock, std::make_unique<SimRadio>());
  std::unique_ptr<Screen> screen = makeScreen();
  Rig rig(tnc, screen->console(), clock);
  Nodus& n = *rig.n;
  openLink(n);
  initTnc(n);
  n.st.outText = "C IK0DEM\r";
  sendText(n);
  settle(n, 0.5);
  writeHostFile(rig.path("UP.BIN"), sampleContent(kFileSize));
  double pressed = 0;
  // Only the key goes in from the other thread, as from the keyboard.
  std::thread key([&] {
    sleepFor(kEscAfter);
    pressed = now();
    screen->type("\x1b");
  });
  screen->type("Y\r\rUP.BIN\r");
  try {
    yappSend(n);
  } catch (const TransferAbandoned&) {
  }
  const double ended = now();
  key.join();
  report(std::to_string(pressed > 0 ? ended - pressed : -1));
}

void addLeg(long speed, const char* what, const std::string& line) {
  std::istringstream in(line);
  Leg l{};
  in >> l.seconds >> l.lineSeconds >> l.cpu >> l.ok >> l.rests;
  const std::string name = std::string("3. YAPP ") + what + " at " + std::to_string(speed) + " bit/s";
  if (!in || !l.ok) {
    addFigure({name + ", time over line time", line.empty() ? "no result" : line, "<= +1 %", false, ""});
    return;
  }
  const double over = 100 * (l.seconds - l.lineSeconds) / l.lineSeconds;
  const double cpu = 100 * l.cpu / l.seconds;
  const std::string cond =
      std::to_string(kFileSize) + "-byte file, simulated TNC paced at 10 bits/byte, " + screenKind();
  addFigure({name + ", time over line time",
             "+" + fixed(over, 2) + " % (" + fixed(l.seconds, 2) + " s / " + fixed(l.lineSeconds, 2) + " s)",
             "<= +1 %", over <= kGoalPercent, cond});
  const double cpuGoal = speed <= 9600 ? kCpuGoal9600 : kCpuGoal115200;
  addFigure({name + ", CPU meanwhile", fixed(cpu, 2) + " %", "< " + fixed(cpuGoal, 1) + " %", cpu < cpuGoal,
             cond + ", " + fixed(l.rests / l.seconds, 0) + " rests a second"});
}

}  // namespace

void measureThrottled(bool quick) {
  std::printf("\n3. YAPP over a paced link (%s)\n", quick ? "115200 bit/s only" : "both speeds at once");
  std::vector<long> speeds = {115200};
  if (!quick) speeds.push_back(9600);
  std::vector<std::unique_ptr<Child>> children;
  for (long speed : speeds) children.push_back(std::make_unique<Child>([speed] { runAtSpeed(speed); }));
  Child esc(escDuringSend);
  const double escSeconds = std::atof(esc.nextLine(60).c_str());
  addFigure({"3. Esc during a send at 9600 bit/s, until the send ended", fixed(escSeconds, 2) + " s",
             "(none)", escSeconds > 0,
             "Esc " + fixed(kEscAfter, 0) + " s into a 100 kB send to the demo station", true});
  for (size_t i = 0; i < speeds.size(); ++i) {
    // 100 kB at 9600 bit/s is about 107 s each way.
    const std::string up = children[i]->nextLine(400);
    const std::string down = children[i]->nextLine(400);
    addLeg(speeds[i], "sending", up);
    addLeg(speeds[i], "reception", down);
  }
}

}  // namespace nodus::bench
