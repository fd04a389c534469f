// The real nodus binary in a pseudo-terminal of its own at 80 x 25, what it
// draws collected by a thread, keys typed at it: shared by the figures that
// run the binary.
#pragma once
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "harness.h"

namespace nodus::bench {

// One program in a terminal of its own; what it draws is collected by a
// thread. Without arguments, nodus on its simulated TNC. `env` is set in the
// child alone: a setenv here while other threads fork could leave a child
// waiting on the environment's lock.
class RunningNodus {
 public:
  explicit RunningNodus(const std::string& folder, std::vector<std::string> argv = {NODUS_BINARY},
                        const std::vector<std::pair<std::string, std::string>>& env = {}) {
    winsize size{25, 80, 0, 0};
    started_ = now();
    pid_ = forkpty(&master_, nullptr, nullptr, &size);
    if (pid_ < 0) throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
      if (chdir(folder.c_str()) != 0) _exit(126);
      setenv("TERM", "xterm-256color", 1);
      // The TNC's parameters it keeps stay in the folder: no run inherits
      // another's, and the user's own are left alone.
      setenv("XDG_STATE_HOME", (folder + "/state").c_str(), 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
    reader_ = std::thread([this] {
      char buf[65536];
      for (;;) {
        ssize_t got = ::read(master_, buf, sizeof buf);
        if (got <= 0) return;
        std::lock_guard<std::mutex> lock(mutex_);
        output_.append(buf, size_t(got));
      }
    });
  }
  ~RunningNodus() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    ::close(master_);
    reader_.join();
  }
  pid_t pid() const { return pid_; }
  // Bytes typed at the terminal (keys as the terminal sends them).
  void type(const std::string& bytes) {
    if (::write(master_, bytes.data(), bytes.size()) < 0) throw std::runtime_error("the terminal is gone");
  }
  // What was drawn since the start or the last forget().
  std::string drawn() {
    std::lock_guard<std::mutex> lock(mutex_);
    return output_;
  }
  // Forgets what was drawn so far, so that until() looks only at what comes.
  void forget() {
    std::lock_guard<std::mutex> lock(mutex_);
    output_.clear();
  }
  // Seconds since the start.
  double elapsed() const { return now() - started_; }
  // Seconds from the start until `text` was in the output; -1 after `limit`.
  double until(const std::string& text, double limit) {
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (output_.find(text) != std::string::npos) return now() - started_;
      }
      if (now() - started_ > limit) return -1;
      sleepFor(0.0002);
    }
  }

 private:
  pid_t pid_ = -1;
  int master_ = -1;
  double started_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::string output_;
};

}  // namespace nodus::bench
