// Two real Direwolf instances on one machine, joined by the simulated audio
// channel (audio_channel.cpp) on loopback at 9600 bit/s (or 1200), for the end-to-end
// tests and the benchmarks; or the two out of each other's range with a
// third, a digipeater, between them. Every port is one the system had free;
// every wait is bounded; only the processes started here are stopped.
#pragma once
#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

namespace nodus::test {

// How the two ends reach each other: directly, or only through instance 2,
// which digipeats frames that name kDigipeaterCall.
enum class RigPath { direct, viaDigipeater };

class DirewolfRig {
 public:
  static constexpr const char* kDigipeaterCall = "IR0DIG";

  // Whether the direwolf program is installed.
  static bool available();

  // Starts the channel and the instances and waits for their AGWPE ports.
  // `dropOneIn` > 0 makes the channel drop one transmission in that many
  // (at random, from `seed`); `damageEvery` > 0 damages a short stretch of
  // audio once in that many seconds of transmission on average, so that
  // single frames are lost inside transmissions that arrive. `bitRate` is
  // the modems' speed, 9600 or 1200 (AFSK). Throws
  // std::runtime_error when anything fails to come up, with what the logs
  // say.
  explicit DirewolfRig(int dropOneIn = 0, unsigned seed = 1, RigPath path = RigPath::direct,
                       double damageEvery = 0, int bitRate = 9600);
  ~DirewolfRig();
  DirewolfRig(const DirewolfRig&) = delete;
  DirewolfRig& operator=(const DirewolfRig&) = delete;

  // The AGWPE port of instance i: 0 and 1 are the ends, 2 the digipeater.
  int agwPort(int i) const { return agw_[i]; }
  // The KISS TCP port of instance i.
  int kissPort(int i) const { return kiss_[i]; }
  // Stops instance i (as an operator would), and starts it again with the
  // same configuration and ports.
  void stop(int i);
  void start(int i);
  std::string log(int i) const;
  // The channel's log: a line "tx SENDER START END LOST DAMAGED" for each
  // transmission played.
  std::string channelLog() const;

 private:
  static constexpr int kMost = 3;

  void setUp(int dropOneIn, unsigned seed, double damageEvery, int bitRate);
  void startChannel(int dropOneIn, unsigned seed, double damageEvery);
  void waitForAgw(int i, size_t logged);
  void cleanUp();

  std::string dir_;
  int count_ = 2;
  pid_t channel_ = -1;
  pid_t direwolf_[kMost] = {-1, -1, -1};
  int agw_[kMost] = {};
  int kiss_[kMost] = {};
  int udp_[kMost] = {};
};

// A TCP connection to 127.0.0.1:`port`, or -1 when nobody listens there.
int connectToLoopback(int port);

// Stops a process this program started: SIGTERM, then SIGKILL if it has
// not ended within `seconds`; reaps it.
void stopChild(pid_t pid, double seconds = 3);
// In a child about to start a peer: the peer runs on the true clock when the
// suite runs on another day under faketime, since the peers are not what is
// tested.
void leaveFakedClock();
// Runs argv with stdin from /dev/null and its output in `logPath`, in `cwd`;
// `inChild` runs in the child before the program starts (its environment).
// The child ends with this process.
pid_t spawnLogged(const std::vector<std::string>& argv, const std::string& logPath, const std::string& cwd,
                  const std::function<void()>& inChild = {});

}  // namespace nodus::test
