// nodus-tnc on a Direwolf of the rig at 1200 bit/s, through a relay of the
// test's that counts the KISS frames it hands over: a client in converse
// mode while disconnected writes lines as fast as it is let for 30 s. The
// UI frames handed over are what the channel carries in that time, and
// Direwolf discards none for a queue too long.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "direwolf_rig.h"
#include "helpers.h"
#include "nodus_menus.h"
#include "served_tnc.h"
#include "tnc/radio/kiss.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;
constexpr double kFlood = 30;
constexpr int kBitRate = 1200;

double steadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

int connectLoopback(int port) {
  const int fd = connectToLoopback(port);
  if (fd < 0) throw std::runtime_error("nothing listens on port " + std::to_string(port));
  return fd;
}

// Between nodus-tnc and Direwolf's KISS port: both ways as they come, the
// data frames towards Direwolf counted while counting is on.
class KissRelay {
 public:
  explicit KissRelay(int direwolfPort) : direwolfPort_(direwolfPort) {
    listen_ = listenOnLoopback(port);
    thread_ = std::thread([this] { run(); });
  }
  ~KissRelay() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  int port = 0;
  std::atomic<bool> counting{false};
  std::atomic<int> handed{0};

 private:
  void run() {
    pollfd p{listen_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) != 1) {
    }
    if (stop_) return;
    const int tnc = accept(listen_, nullptr, nullptr);
    const int direwolf = connectLoopback(direwolfPort_);
    KissDecoder decoder;
    char buf[4096];
    while (!stop_) {
      pollfd q[2] = {{tnc, POLLIN, 0}, {direwolf, POLLIN, 0}};
      if (poll(q, 2, 50) <= 0) continue;
      if (q[0].revents & POLLIN) {
        const ssize_t n = ::recv(tnc, buf, sizeof buf, 0);
        if (n <= 0) break;
        for (const KissFrame& f : decoder.feed(std::string(buf, size_t(n))))
          if (f.command == kiss::kData && counting) ++handed;
        if (::send(direwolf, buf, size_t(n), MSG_NOSIGNAL) != n) break;
      }
      if (q[1].revents & POLLIN) {
        const ssize_t n = ::recv(direwolf, buf, sizeof buf, 0);
        if (n <= 0 || ::send(tnc, buf, size_t(n), MSG_NOSIGNAL) != n) break;
      }
    }
    ::close(tnc);
    ::close(direwolf);
  }

  int direwolfPort_;
  int listen_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false};
};

// The transmissions of instance 0 the channel played: how many, and their
// mean length (key-up, frame and tail as Direwolf sends them).
void ourTransmissions(const std::string& channelLog, int& count, double& meanSeconds) {
  std::istringstream in(channelLog);
  std::string word;
  size_t sender = 0;
  double start = 0, end = 0, total = 0;
  int lost = 0, damaged = 0;
  count = 0;
  while (in >> word >> sender >> start >> end >> lost >> damaged)
    if (word == "tx" && sender == 0) {
      ++count;
      total += end - start;
    }
  meanSeconds = count > 0 ? total / count : 0;
}

TEST(AirPacingE2e, ConverseLinesAt1200BitPerSecondGoAsFastAsTheChannelCarriesThem) {
  if (!DirewolfRig::available())
    GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
  DirewolfRig rig(0, 1, RigPath::direct, 0, kBitRate);
  KissRelay relay(rig.kissPort(0));
  const fs::path dir = makeTempFolder("nodus-air");
  ServedTnc tnc("kiss://127.0.0.1:" + std::to_string(relay.port), "IK0ABC", "tcp://127.0.0.1:0", dir);
  tnc.program().waitForLog("radio side up", 10);
  const int client = connectLoopback(tnc.port());
  const std::string converse = "k\r";
  ASSERT_EQ(::send(client, converse.data(), converse.size(), MSG_NOSIGNAL), ssize_t(converse.size()));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));

  // Lines as fast as the TNC takes them; what it answers is read and left.
  relay.counting = true;
  std::string out;
  char sink[4096];
  int lines = 0;
  for (const double end = steadySeconds() + kFlood; steadySeconds() < end;) {
    while (out.size() < 4096) out += "riga " + std::to_string(lines++) + " dal client\r";
    pollfd p{client, POLLIN | POLLOUT, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    if (p.revents & POLLIN) (void)!::recv(client, sink, sizeof sink, MSG_DONTWAIT);
    if (p.revents & POLLOUT) {
      const ssize_t n = ::send(client, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
      if (n > 0) out.erase(0, size_t(n));
    }
  }
  relay.counting = false;
  const int handed = relay.handed;
  ::close(client);

  int transmissions = 0;
  double mean = 0;
  ourTransmissions(rig.channelLog(), transmissions, mean);
  ASSERT_GT(transmissions, 0) << rig.channelLog();
  // What the channel carries in that time: a transmission as long as the
  // channel played them, after PERSIST 63's four slots of 100 ms on average.
  const double carried = kFlood / (mean + 0.4);
  EXPECT_NEAR(double(handed), carried, 0.1 * carried) << "mean transmission " << mean << " s";
  RecordProperty("handed", handed);
  RecordProperty("carried", std::to_string(carried));
  RecordProperty("transmissions", transmissions);
  RecordProperty("mean", std::to_string(mean));
  const std::string log = rig.log(0);
  EXPECT_FALSE(has(log, "too long")) << log;
  EXPECT_FALSE(has(log, "Discarding")) << log;
  tnc.program().stop(5);
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
}  // namespace nodus::test
