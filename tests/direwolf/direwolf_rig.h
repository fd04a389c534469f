// Two real Direwolf instances on one machine, joined by the simulated audio
// channel (audio_channel.cpp) on loopback at 9600 bit/s, for the end-to-end
// tests and the benchmarks. Every port is one the system had free; every
// wait is bounded; only the processes started here are stopped.
#pragma once
#include <sys/types.h>

#include <string>

namespace nodus::test {

class DirewolfRig {
 public:
  // Whether the direwolf program is installed.
  static bool available();

  // Starts the channel and both instances and waits for their AGWPE ports.
  // `dropOneIn` > 0 makes the channel drop one transmission in that many
  // (at random, from `seed`). Throws std::runtime_error when anything fails
  // to come up, with what the logs say.
  explicit DirewolfRig(int dropOneIn = 0, unsigned seed = 1);
  ~DirewolfRig();
  DirewolfRig(const DirewolfRig&) = delete;
  DirewolfRig& operator=(const DirewolfRig&) = delete;

  // The AGWPE port of instance 0 or 1.
  int agwPort(int i) const { return agw_[i]; }
  // The KISS TCP port of instance 0 or 1.
  int kissPort(int i) const { return kiss_[i]; }
  // Stops instance i (as an operator would), and starts it again with the
  // same configuration and ports.
  void stop(int i);
  void start(int i);
  std::string log(int i) const;

 private:
  void startChannel(int dropOneIn, unsigned seed);
  void waitForAgw(int i);
  void cleanUp();

  std::string dir_;
  pid_t channel_ = -1;
  pid_t direwolf_[2] = {-1, -1};
  int agw_[2] = {0, 0};
  int kiss_[2] = {0, 0};
  int udp_[2] = {0, 0};
};

// Stops a process this program started: SIGTERM, then SIGKILL if it has
// not ended within `seconds`; reaps it.
void stopChild(pid_t pid, double seconds = 3);

}  // namespace nodus::test
