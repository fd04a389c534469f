// Two streams at once over KISS through Direwolf at 9600 bit/s: nodus-tnc
// with USERS 2 on the KISS port of instance 0, two stations of instance 1
// connected to it, and a TCP client that sends 20 kB to one station alone,
// then 20 kB to each at once, its writes to the two streams interleaved as a
// multi-stream program writes them. Together they must move at least 95 %
// of what one moves alone, and neither less than 40 % of their sum.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "figures.h"
#include "harness.h"
#include "running_nodus.h"

namespace nodus::bench {

using test::AgwStation;
using test::DirewolfRig;

namespace {

constexpr size_t kFile = 20000;
constexpr double kLimit = 300;
constexpr double kTogetherGoal = 95, kShareGoal = 40;

// Lines of text of `size` bytes, none holding the stream switch.
std::string lines(char tag, size_t size) {
  std::string out;
  for (int n = 0; out.size() < size; ++n)
    out += std::string(1, tag) + " riga " + std::to_string(n) + " di prova\r";
  out.resize(size - 1);
  return out + "\r";
}

// The TNC's client: writes what it is given, and reads and keeps whatever
// comes.
class Client {
 public:
  explicit Client(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
      throw std::runtime_error("no connection to nodus-tnc");
  }
  ~Client() { close(fd_); }
  void write(std::string bytes) { out_ += bytes; }
  // Moves bytes both ways for about `seconds`.
  void pump(double seconds) {
    const double end = now() + seconds;
    do {
      pollfd p{fd_, short(POLLIN | (out_.empty() ? 0 : POLLOUT)), 0};
      if (poll(&p, 1, 20) != 1) continue;
      if (p.revents & POLLIN) {
        char buf[4096];
        const ssize_t n = read(fd_, buf, sizeof buf);
        if (n <= 0) throw std::runtime_error("nodus-tnc closed the connection");
        in_.append(buf, size_t(n));
      }
      if (p.revents & POLLOUT) {
        const ssize_t n = send(fd_, out_.data(), out_.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) out_.erase(0, size_t(n));
      }
    } while (now() < end);
  }
  bool await(const std::string& text, double seconds) {
    for (const double end = now() + seconds; now() < end; pump(0.05))
      if (in_.find(text, seen_) != std::string::npos) {
        seen_ = in_.find(text, seen_) + text.size();
        return true;
      }
    return false;
  }

 private:
  int fd_ = -1;
  std::string in_, out_;
  size_t seen_ = 0;
};

// Serves the client and both stations until `a` and `b` have what they
// wait for; the seconds each took, or a negative time for one that did not.
void deliver(Client& c, AgwStation& a, size_t wantA, AgwStation& b, size_t wantB, double& tookA,
             double& tookB) {
  const double start = now();
  tookA = tookB = -1;
  while (now() - start < kLimit && (tookA < 0 || tookB < 0)) {
    c.pump(0.02);
    a.waitUntil([] { return false; }, 0.01);
    b.waitUntil([] { return false; }, 0.01);
    if (tookA < 0 && a.received().size() >= wantA) tookA = now() - start;
    if (tookB < 0 && b.received().size() >= wantB) tookB = now() - start;
  }
}

}  // namespace

void measureStreams() {
  const std::string name = "7. Two streams at once over KISS";
  if (!DirewolfRig::available()) {
    addFigure({name, "not measured", ">= 95 %, >= 40 % each", false, "direwolf is not installed"});
    return;
  }
  std::printf("7. Two streams at once over KISS ...\n");
  std::fflush(stdout);
  DirewolfRig rig;
  TempDir folder;
  RunningNodus tnc(folder.path(),
                   {NODUS_TNC_BINARY, "--radio", "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0)),
                    "--mycall", "IK0SRV", "--serve", "tcp://127.0.0.1:0"});
  const std::string serving = "serving TCP on 127.0.0.1:";
  if (tnc.until(serving, 10) < 0) throw std::runtime_error("nodus-tnc did not start: " + tnc.drawn());
  const std::string log = tnc.drawn();
  Client client(std::atoi(log.c_str() + log.find(serving) + serving.size()));
  client.write("\r");
  for (const char* line : {"tx 10\r", "pacl 0\r", "users 2\r"}) client.write(line);
  if (!client.await("USERS was 1", 10)) throw std::runtime_error("nodus-tnc does not answer");
  AgwStation a(rig.agwPort(1), "IK0STA"), b(rig.agwPort(1), "IK0STB");
  if (!a.call("IK0SRV", 60) || !b.call("IK0SRV", 60) || !client.await("CONNECTED to IK0STB", 10))
    throw std::runtime_error("the stations did not connect");

  // One alone, on stream A (the input stream: the first to connect).
  double aloneA = 0, unused = 0;
  client.write(lines('a', kFile));
  deliver(client, a, kFile, b, 0, aloneA, unused);
  // Both at once, the writes interleaved a kilobyte at a time.
  const std::string toA = lines('A', kFile), toB = lines('B', kFile);
  for (size_t at = 0; at < kFile; at += 1000)
    client.write("|A" + toA.substr(at, 1000) + "|B" + toB.substr(at, 1000));
  double tookA = 0, tookB = 0;
  deliver(client, a, 2 * kFile, b, kFile, tookA, tookB);
  if (aloneA <= 0 || tookA <= 0 || tookB <= 0) {
    addFigure(
        {name, "not measured", ">= 95 %, >= 40 % each", false, "a transfer did not end within the limit"});
    return;
  }
  const double alone = kFile / aloneA;
  const double rateA = kFile / tookA, rateB = kFile / tookB;
  const double together = 2 * kFile / std::max(tookA, tookB);
  const double share = 100 * std::min(rateA, rateB) / (rateA + rateB);
  const double ofAlone = 100 * together / alone;
  addFigure({name, fixed(ofAlone, 1) + " % of one alone, the slower " + fixed(share, 1) + " % of their sum",
             ">= 95 %, >= 40 % each", ofAlone >= kTogetherGoal && share >= kShareGoal,
             "nodus-tnc USERS 2 on Direwolf's KISS port at 9600 bit/s, PACLEN 256, 20 kB to each of two "
             "stations: alone " +
                 fixed(alone, 0) + " B/s, together " + fixed(together, 0) + " B/s (A " + fixed(rateA, 0) +
                 ", B " + fixed(rateB, 0) + ")"});
}

}  // namespace nodus::bench
