// CPU use and wake-ups of the program while it waits: each wait is entered by
// the real routines on the real clock in a process of its own, over a real
// descriptor link that stays silent, and the process's CPU clock and the
// context switches of its threads are read over wall time.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "bbs/bbs.h"
#include "core/core.h"
#include "figures.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus::bench {

namespace {

constexpr double kWarmUp = 0.5;
constexpr double kWindow = 5.0;
// Tells a probe that the window is over: its watcher thread then looks.
constexpr int kLookSignal = SIGUSR1;

struct WaitProbe {
  const char* name;
  bool cts, dcd;
  // Brings the program into the wait; the wait itself never returns.
  void (*enter)(Nodus& n, Screen& screen, SocketLink& link);
  // Whether the program is still in that wait and not in another one.
  bool (*inWait)(const TerminalState& t);
};

bool idle(const TerminalState& t) { return t.transferMode == 0; }
bool awaitingSi(const TerminalState& t) { return t.transferMode == 1 && t.bodyToFile == 0; }
bool inData(const TerminalState& t) { return t.transferMode == 1 && t.bodyToFile == 1; }
bool always(const TerminalState&) { return true; }

void writeDevice(SocketLink& link, const std::string& bytes) {
  if (::write(link.device(), bytes.data(), bytes.size()) != ssize_t(bytes.size()))
    throw std::runtime_error("device write failed");
}

const WaitProbe kProbes[] = {
    {"idle main loop", true, false, [](Nodus& n, Screen&, SocketLink&) { runProgram(n); }, idle},
    {"power check, CTS off", false, false, [](Nodus& n, Screen&, SocketLink&) { runProgram(n); }, idle},
    {"BBS dialogue waiting for a line", true, true,
     [](Nodus& n, Screen&, SocketLink&) {
       n.st.bbsMode = 1;
       runProgram(n);
     },
     [](const TerminalState& t) { return t.bbsMode == 1 && t.transferMode == 0; }},
    {"reception waiting for SI", true, true,
     [](Nodus& n, Screen& screen, SocketLink&) {
       screen.type("Y\r\rRX.BIN\r");
       captureMenu(n);
       mainLoop(n);
     },
     awaitingSi},
    {"transfer waiting for a byte", true, true,
     [](Nodus& n, Screen& screen, SocketLink& link) {
       screen.type("Y\r\rRX.BIN\r");
       captureMenu(n);
       // SI and the header of a file whose data never comes.
       writeDevice(link, std::string("\x05\x01"
                                     "\x01\x10"
                                     "RX.BIN"
                                     "\0"
                                     "  100000"
                                     "\0",
                                     20));
       mainLoop(n);
     },
     inData},
    {"18-second SI wait", true, true,
     [](Nodus& n, Screen& screen, SocketLink&) {
       writeHostFile(std::string(n.files.resolve("TX.BIN")), sampleContent(1000));
       screen.type("Y\r\rTX.BIN\r");
       yappSend(n);
     },
     awaitingSi},
    {"pause", true, false, [](Nodus& n, Screen&, SocketLink&) { pause(n, 600); }, always},
    {"output stalled by CTS held off", false, false,
     [](Nodus& n, Screen&, SocketLink&) {
       n.st.txChar = "x";
       sendChar(n);
     },
     always},
    // Waits that read no keys, with a key typed before them: the terminal
    // stays readable, and the rests must not wake for it over and over.
    {"pause, a key typed meanwhile", true, false,
     [](Nodus& n, Screen& screen, SocketLink&) {
       screen.type("x");
       pause(n, 600);
     },
     always},
    {"output stalled by CTS, a key typed meanwhile", false, false,
     [](Nodus& n, Screen& screen, SocketLink&) {
       screen.type("x");
       n.st.txChar = "x";
       sendChar(n);
     },
     always},
};

}  // namespace

void measureWaits() {
  std::printf("\n1. CPU and wake-ups while waiting (%.0f s of wall time per wait, each in its own process)\n",
              kWindow);
  std::vector<std::unique_ptr<Child>> children;
  for (const WaitProbe& probe : kProbes) {
    children.push_back(std::make_unique<Child>([&probe] {
      // Blocked in every thread, taken by the watcher alone, which sleeps
      // until then and so adds no wake-up of its own to the window.
      sigset_t look;
      sigemptyset(&look);
      sigaddset(&look, kLookSignal);
      pthread_sigmask(SIG_BLOCK, &look, nullptr);
      SystemClock clock;
      SocketLink link(clock);
      link.ctsOn = probe.cts;
      link.dcdOn = probe.dcd;
      std::unique_ptr<Screen> screen = makeScreen();
      Rig rig(link, screen->console(), clock);
      // Looks at the state once the window is over; plain reads of fields
      // the waiting routine does not change.
      std::thread watch([&] {
        int signal = 0;
        sigwait(&look, &signal);
        report(probe.inWait(rig.n->st) ? "in the wait" : "error left the wait");
      });
      watch.detach();
      report("ready");
      probe.enter(*rig.n, *screen, link);
      report("error the wait ended");
    }));
  }
  for (auto& c : children)
    if (c->nextLine(10) != "ready") throw std::runtime_error("a wait probe did not start");
  sleepFor(kWarmUp);
  std::vector<RestWindow> windows;
  for (auto& c : children) windows.emplace_back(c->pid());
  sleepFor(kWindow);
  for (size_t i = 0; i < children.size(); ++i) {
    const RestFigures rest = windows[i].end();
    kill(children[i]->pid(), kLookSignal);
    // A probe that left its wait reports why; its figure is void.
    std::string early = children[i]->nextLine(5);
    if (early == "in the wait") early.clear();
    addFigure({std::string("1. CPU and wake-ups, ") + kProbes[i].name, early.empty() ? restText(rest) : early,
               restGoalText(), early.empty() && restGoalsMet(rest),
               "SystemClock, silent socket-pair link, " + screenKind()});
    children[i]->stop();
  }
}

}  // namespace nodus::bench
