// The screen of the in-process figures: the real ncurses console on a
// pseudo-terminal of the benchmark's own, whose output a thread takes away
// as fast as a terminal would, and whose input carries the typed keys.
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>
#include <thread>

#include "figures.h"
#include "platform/console/console_curses.h"

namespace nodus::bench {

namespace {

class PtyScreen final : public Screen {
 public:
  PtyScreen() {
    winsize size{25, 80, 0, 0};
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &size) != 0) throw std::runtime_error("openpty failed");
    // The console draws on standard output and reads standard input.
    dup2(slave, 0);
    dup2(slave, 1);
    ::close(slave);
    setenv("TERM", "xterm-256color", 1);
    // The drain sleeps until output comes or it is told to stop, so that it
    // adds no wake-ups to a program at rest.
    if (pipe(quit_) != 0) throw std::runtime_error("pipe failed");
    drain_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        pollfd p[2] = {{master_, POLLIN, 0}, {quit_[0], POLLIN, 0}};
        if (poll(p, 2, -1) < 0) continue;
        if (p[1].revents || (p[0].revents && ::read(master_, buf, sizeof buf) <= 0)) return;
      }
    });
    con_ = std::make_unique<CursesConsole>();
  }
  ~PtyScreen() override {
    con_->restore();
    const char stop = 1;
    if (::write(quit_[1], &stop, 1) != 1) std::abort();
    drain_.join();
    ::close(quit_[0]);
    ::close(quit_[1]);
    ::close(master_);
  }
  Console& console() override { return *con_; }
  void type(const std::string& keys) override {
    if (::write(master_, keys.data(), keys.size()) != ssize_t(keys.size()))
      throw std::runtime_error("typing failed");
    // The keys must be there before the program looks for them.
    for (int i = 0; i < 100; ++i) {
      pollfd p{0, POLLIN, 0};
      if (poll(&p, 1, 10) > 0) return;
    }
  }

 private:
  int master_ = -1;
  int quit_[2] = {-1, -1};
  std::thread drain_;
  std::unique_ptr<CursesConsole> con_;
};

}  // namespace

std::unique_ptr<Screen> makeScreen() { return std::make_unique<PtyScreen>(); }
std::string screenKind() { return "ncurses console on a pseudo-terminal"; }

}  // namespace nodus::bench
