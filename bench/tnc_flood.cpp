// Figure 8, nodus-tnc: its largest resident size while a client floods it
// with commands (`?` and CR, some 700 bytes out for 2 in, read or not), with
// garbage lines, or with Telnet requests it must answer, the client not
// reading; and while its KISS server hands it 400 MB of UI frames heard with
// MONITOR ON and no client at all. Its AGWPE port at rest with two idle
// clients, and under an AGWPE client that floods 'D' frames or requests,
// the 'D' frames also on a live connection, faster than the air takes them.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "figures.h"
#include "flood_server.h"
#include "platform/link/agw_codec.h"
#include "platform/link/telnet.h"
#include "running_nodus.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus::bench {

namespace {

constexpr double kClientSeconds = 15;
constexpr size_t kHeardFlood = size_t(400) << 20;
constexpr size_t kLiveFlood = size_t(100) << 20;
constexpr double kHeardLimit = 180;  // seconds the KISS server may take for its 400 MB
constexpr long kResidentGoalKb = 16 * 1024;

int connectLoopback(int port) {
  const int fd = test::connectToLoopback(port);
  if (fd < 0) throw std::runtime_error("cannot reach nodus-tnc on port " + std::to_string(port));
  return fd;
}

// A client that sends `preamble`, then `pattern` again and again as fast as
// the TNC takes it, and reads what comes back, or never does. With `awaited`
// the flood waits until that text came back; it ends after `most` bytes.
class FloodClient {
 public:
  FloodClient(int port, std::string preamble, std::string pattern, bool reading, std::string awaited = {},
              size_t most = SIZE_MAX)
      : fd_(connectLoopback(port)),
        preamble_(std::move(preamble)),
        pattern_(std::move(pattern)),
        awaited_(std::move(awaited)),
        most_(most),
        reading_(reading) {
    thread_ = std::thread([this] { run(); });
  }
  ~FloodClient() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  size_t sent() const { return sent_; }
  size_t received() const { return received_; }
  // Since when the flood runs (0 while it waits for its text).
  double floodingSince() const { return floodingSince_; }

 private:
  void run() {
    std::string out = preamble_, heard;
    size_t queued = out.size();
    char sink[65536];
    while (!stop_) {
      if (floodingSince_ == 0 && heard.find(awaited_) != std::string::npos) floodingSince_ = now();
      while (floodingSince_ > 0 && out.size() < 65536 && queued + pattern_.size() <= most_) {
        out += pattern_;
        queued += pattern_.size();
      }
      pollfd p{fd_, short((out.empty() ? 0 : POLLOUT) | (reading_ ? POLLIN : 0)), 0};
      if (poll(&p, 1, 50) <= 0) continue;
      if (p.revents & POLLIN) {
        const ssize_t n = ::recv(fd_, sink, sizeof sink, MSG_DONTWAIT);
        if (n == 0) return;
        if (n > 0) received_ += size_t(n);
        if (n > 0 && floodingSince_ == 0) heard.append(sink, size_t(n));
      }
      if (p.revents & POLLOUT) {
        const ssize_t n = ::send(fd_, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          out.erase(0, size_t(n));
          sent_ += size_t(n);
        }
      }
      if (p.revents & (POLLERR | POLLHUP)) return;
    }
  }

  int fd_;
  std::string preamble_, pattern_, awaited_;
  size_t most_;
  bool reading_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<size_t> sent_{0}, received_{0};
  std::atomic<double> floodingSince_{0};
};

// nodus-tnc on the KISS server, serving `scheme` on a free loopback port
// (read from its log), its memory in `folder`.
struct ServedTnc {
  ServedTnc(const TempDir& folder, const FloodServer& kiss, const std::string& scheme)
      : tnc(folder.path(), {NODUS_TNC_BINARY, "--radio", "kiss://127.0.0.1:" + std::to_string(kiss.port),
                            "--mycall", "IK0TNC", "--serve", scheme + "://127.0.0.1:0"}) {
    const std::string serving = " on 127.0.0.1:";
    if (tnc.until(serving, 10) < 0) throw std::runtime_error("nodus-tnc did not start: " + tnc.drawn());
    const std::string log = tnc.drawn();
    port = std::atoi(log.c_str() + log.find(serving) + serving.size());
    if (tnc.until("radio side up", 10) < 0)
      throw std::runtime_error("nodus-tnc has no radio: " + tnc.drawn());
  }
  RunningNodus tnc;
  int port = 0;
};

std::string megabytes(long kb) { return fixed(double(kb) / 1024, 1) + " MB"; }

void residentRow(const std::string& name, long peakKb, long idleKb, const std::string& conditions) {
  addFigure({"8. nodus-tnc resident size, " + name, megabytes(peakKb), "< 16 MB",
             peakKb > 0 && peakKb < kResidentGoalKb,
             "largest VmRSS sampled every 50 ms (" + megabytes(idleKb) + " before), " + conditions});
}

struct ClientFlood {
  const char* name;
  const char* scheme;
  std::string preamble, pattern;
  bool reading;
};

void clientFlood(const ClientFlood& c) {
  FloodServer kiss([] { return std::string(); }, [] { return std::string(); }, 0);
  TempDir folder;
  ServedTnc served(folder, kiss, c.scheme);
  const long idleKb = residentKb(served.tnc.pid());
  long peakKb = 0;
  size_t sent = 0, received = 0;
  {
    FloodClient client(served.port, c.preamble, c.pattern, c.reading);
    for (const double end = now() + kClientSeconds; now() < end;) {
      peakKb = std::max(peakKb, residentKb(served.tnc.pid()));
      sleepFor(0.05);
    }
    peakKb = std::max(peakKb, residentKb(served.tnc.pid()));
    sent = client.sent();
    received = client.received();
  }
  residentRow(c.name, peakKb, idleKb,
              std::string("served ") + c.scheme + " on loopback, the client sent " +
                  std::to_string(sent >> 10) + " kB and read " + std::to_string(received >> 10) + " kB in " +
                  fixed(kClientSeconds, 0) + " s");
}

// MONITOR ON, set by a client that then leaves; then the flood.
void heardFlood() {
  FloodServer kiss([] { return std::string(); }, heardUiFrames, kHeardFlood);
  TempDir folder;
  ServedTnc served(folder, kiss, "tcp");
  {
    const int fd = connectLoopback(served.port);
    const std::string on = "mon on\r";
    std::string answer;
    char buf[4096];
    (void)!::send(fd, on.data(), on.size(), MSG_NOSIGNAL);
    for (const double end = now() + 5; answer.find("MONITOR was") == std::string::npos && now() < end;) {
      pollfd p{fd, POLLIN, 0};
      if (poll(&p, 1, 50) == 1) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        answer.append(buf, size_t(n));
      }
    }
    ::close(fd);
    if (answer.find("MONITOR was") == std::string::npos) throw std::runtime_error("MONITOR ON not answered");
  }
  const long idleKb = residentKb(served.tnc.pid());
  kiss.start();
  const double start = now();
  long peakKb = 0;
  while (!kiss.done() && now() - start < kHeardLimit) {
    peakKb = std::max(peakKb, residentKb(served.tnc.pid()));
    sleepFor(0.05);
  }
  peakKb = std::max(peakKb, residentKb(served.tnc.pid()));
  residentRow("MONITOR ON, UI frames heard, no client", peakKb, idleKb,
              std::to_string(kiss.sent() >> 20) + " MB of UI frames of 256 bytes from the KISS server in " +
                  fixed(now() - start, 1) + " s, loopback");
}

std::string telnetAsk() {
  using namespace telnet;
  // SET-BAUDRATE 0: the client asks the port's speed, and is answered.
  return std::string{char(kIac), char(kSb), char(kOptComPort), char(kSetBaudRate), 0, 0,
                     0,          0,         char(kIac),        char(kSe)};
}

// An AGWPE client's opening: its call registered, the monitor on, a connect
// to a station that never answers (its link keeps calling).
std::string agwOpening() {
  return encodeAgw({0, 'X', 0, "IK0ABC", "", ""}) + encodeAgw({0, 'm', 0, "", "", ""}) +
         encodeAgw({0, 'C', 0, "IK0ABC", "N0B", ""});
}

// Two AGWPE clients that registered a call each, asked for the monitor and
// then do nothing: the port rests as the TNC does.
void agwAtRest() {
  FloodServer kiss([] { return std::string(); }, [] { return std::string(); }, 0);
  TempDir folder;
  ServedTnc served(folder, kiss, "agw");
  const int a = connectLoopback(served.port), b = connectLoopback(served.port);
  const std::string hello = encodeAgw({0, 'X', 0, "IK0ABC", "", ""}) + encodeAgw({0, 'm', 0, "", "", ""});
  (void)!::send(a, hello.data(), hello.size(), MSG_NOSIGNAL);
  (void)!::send(b, hello.data(), hello.size(), MSG_NOSIGNAL);
  sleepFor(1);
  const RestWindow window(served.tnc.pid());
  sleepFor(10);
  const RestFigures r = window.end();
  addFigure({"8. nodus-tnc at rest, two idle AGWPE clients", restText(r), "< 0.05 %, 0/s",
             r.cpuPercent < kRestCpuGoal && r.wakeUpsPerSecond == 0,
             "10 s, each client with a call registered and the monitor on, KISS server silent, loopback"});
  ::close(a);
  ::close(b);
}

// A client that sends 'D' frames on a live connection as fast as the
// socket takes them, 100 MB offered, to a station on the other end of the
// Direwolf rig at 9600 bit/s: the air takes some kilobytes a second, and
// nodus-tnc must hold the client back by not reading it rather than keep
// what it sends.
void agwLiveFlood() {
  const std::string name = "AGWPE 'D' flood on a live connection";
  if (!test::DirewolfRig::available()) {
    addFigure({"8. nodus-tnc resident size, " + name, "not measured", "< 16 MB", false,
               "direwolf is not installed (scripts/install-deps.sh --tests)"});
    return;
  }
  test::DirewolfRig rig;
  test::AgwStation station(rig.agwPort(1), "IK0TST");
  TempDir folder;
  const std::string radio = "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
  std::filesystem::create_directories(folder.path() + "/state/nodus");
  std::ofstream(folder.path() + "/state/nodus/" + tncKey("nodus-tnc " + radio) + ".tnc")
      << "TXDELAY 10\nHBAUD 9600\n";
  RunningNodus tnc(folder.path(), {NODUS_TNC_BINARY, "--radio", radio, "--mycall", "IK0TNC", "--serve",
                                   "agw://127.0.0.1:0"});
  const std::string serving = "serving AGWPE on 127.0.0.1:";
  if (tnc.until(serving, 10) < 0) throw std::runtime_error("nodus-tnc did not start: " + tnc.drawn());
  const std::string log = tnc.drawn();
  const int port = std::atoi(log.c_str() + log.find(serving) + serving.size());
  const long idleKb = residentKb(tnc.pid());
  const std::string opening =
      encodeAgw({0, 'X', 0, "IK0ABC", "", ""}) + encodeAgw({0, 'C', 0, "IK0ABC", "IK0TST", ""});
  long peakKb = 0;
  size_t sent = 0;
  double took = 0;
  {
    FloodClient client(port, opening, encodeAgw({0, 'D', 0xF0, "IK0ABC", "IK0TST", payload(256)}), true,
                       "*** CONNECTED", kLiveFlood);
    if (!station.waitConnected(30)) throw std::runtime_error("the station was not called: " + tnc.drawn());
    for (const double end = now() + 10; client.floodingSince() == 0; sleepFor(0.05))
      if (now() > end) throw std::runtime_error("the client was not told it is connected");
    const double start = now();
    while (now() - start < kClientSeconds) {
      peakKb = std::max(peakKb, residentKb(tnc.pid()));
      station.waitUntil([] { return false; }, 0.05);
    }
    peakKb = std::max(peakKb, residentKb(tnc.pid()));
    sent = client.sent();
    took = now() - start;
  }
  const size_t arrived = station.received().size();
  residentRow(name, peakKb, idleKb,
              "the client offered 100 MB in 'D' frames of 256 bytes to a station through the Direwolf rig at "
              "9600 bit/s: its socket took " +
                  std::to_string(sent >> 10) + " kB in " + fixed(took, 0) + " s, the station received " +
                  std::to_string(arrived >> 10) + " kB, the rest waits in the sockets' buffers");
}

}  // namespace

void measureTncFlood() {
  std::printf("\nnodus-tnc under its clients' floods and its radio's\n");
  const std::string willComPort{char(telnet::kIac), char(telnet::kWill), char(telnet::kOptComPort)};
  const ClientFlood floods[] = {
      {"`?` flood, client reading", "tcp", "", "?\r", true},
      {"`?` flood, client not reading", "tcp", "", "?\r", false},
      {"garbage flood, client not reading", "tcp", "", "xq7 garbage that is no command ##\r", false},
      {"Telnet-answer flood, client not reading", "rfc2217", willComPort, telnetAsk(), false},
      {"AGWPE 'D' flood, client reading", "agw", agwOpening(),
       encodeAgw({0, 'D', 0xF0, "IK0ABC", "N0B", std::string(256, 'd')}), true},
      {"AGWPE 'G' flood, client not reading", "agw", agwOpening(), encodeAgw({0, 'G', 0, "", "", ""}), false},
  };
  for (const ClientFlood& c : floods) clientFlood(c);
  agwLiveFlood();
  heardFlood();
  agwAtRest();
}

}  // namespace nodus::bench
