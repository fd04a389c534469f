// Figure 8: the nodus binary while a loopback AGWPE server, and then a KISS
// server, send it 100 MB as fast as they can for its connected station: the
// largest resident size it reaches, and how long F1 (and Alt-0 behind it)
// take to be answered meanwhile.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "figures.h"
#include "running_nodus.h"
#include "platform/link/agw_codec.h"
#include "tnc/ax25_frame.h"
#include "tnc/kiss.h"

namespace nodus::bench {

namespace {

constexpr size_t kFlood = size_t(100) << 20;
constexpr double kFloodLimit = 60;  // seconds a server may take for its 100 MB
constexpr long kResidentGoalKb = 16 * 1024;
constexpr double kAnswerGoal = 0.2;
constexpr int kPresses = 20;
const char* const kMycall = "IK0ABC";
const char* const kStation = "N0FLD";

// A loopback server for one client: `greet` gives its first words, `next`
// one piece of the flood after another; what the client sends is read and
// thrown away, so that only NODUS can hold the flood back.
class FloodServer {
 public:
  FloodServer(std::function<std::string()> greet, std::function<std::string()> next)
      : greet_(std::move(greet)), next_(std::move(next)) {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (bind(listen_, reinterpret_cast<sockaddr*>(&a), len) != 0 || ::listen(listen_, 1) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error("no loopback port for the flood");
    port = ntohs(a.sin_port);
    thread_ = std::thread([this] { serve(); });
  }
  ~FloodServer() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }
  // The flood starts once the program is ready for it.
  void start() { go_ = true; }
  size_t sent() const { return sent_; }
  bool done() const { return sent_ >= kFlood; }

  int port = 0;

 private:
  void serve() {
    pollfd p{listen_, POLLIN, 0};
    while (!stop_ && poll(&p, 1, 50) != 1) {
    }
    if (stop_) return;
    const int fd = accept(listen_, nullptr, nullptr);
    std::string out = greet_();
    char sink[65536];
    bool flooding = false;
    while (!stop_) {
      if (!flooding && go_) flooding = true;
      if (flooding && out.size() < 65536 && sent_ < kFlood) out += next_();
      pollfd q{fd, short(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
      if (poll(&q, 1, 50) <= 0) continue;
      if (q.revents & POLLIN) {
        if (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) == 0) break;
      }
      if (q.revents & POLLOUT) {
        const ssize_t n = ::send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          out.erase(0, size_t(n));
          if (flooding) sent_ += size_t(n);
        }
      }
      if (q.revents & (POLLERR | POLLHUP)) break;
    }
    ::close(fd);
  }

  std::function<std::string()> greet_, next_;
  int listen_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false}, go_{false};
  std::atomic<size_t> sent_{0};
};

std::string payload(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += char('a' + i % 26);
  return s;
}

// The AGWPE server's words: the port list and the call registered, the
// station connected, then its data frames.
std::string agwGreet() {
  return encodeAgw({0, 'G', 0, "", "", std::string("1;Port1 flood;\0", 15)}) +
         encodeAgw({0, 'X', 0, kMycall, "", std::string(1, '\1')});
}

// The connected station's data, 64 frames at a time, after its connect.
class AgwStation {
 public:
  std::string next() {
    static const std::string frame = encodeAgw({0, 'D', 0xF0, kStation, kMycall, payload(256)});
    std::string out;
    if (!connected_) out = encodeAgw({0, 'C', 0, kStation, kMycall, "*** CONNECTED With Station N0FLD\r"});
    connected_ = true;
    for (int i = 0; i < 64; ++i) out += frame;
    return out;
  }

 private:
  bool connected_ = false;
};

// The KISS server's station: SABM, then I frames in sequence, modulo 8,
// whatever NODUS answers.
Ax25Frame toNodus(Ax25Type type) {
  Ax25Frame f;
  f.dest = *parseCall(kMycall);
  f.source = *parseCall(kStation);
  f.type = type;
  f.command = true;
  return f;
}

class KissStation {
 public:
  std::string next() {
    std::string out;
    if (!called_) {
      Ax25Frame sabm = toNodus(Ax25Type::SABM);
      sabm.pf = true;
      out += kissEncode(0, kiss::kData, encodeAx25(sabm));
      called_ = true;
    }
    static const std::string data = payload(256);
    for (int i = 0; i < 64; ++i) {
      Ax25Frame f = toNodus(Ax25Type::I);
      f.ns = ns_;
      f.nr = 0;
      f.pid = kAx25NoLayer3;
      f.info = data;
      ns_ = (ns_ + 1) % 8;
      out += kissEncode(0, kiss::kData, encodeAx25(f));
    }
    return out;
  }

 private:
  bool called_ = false;
  int ns_ = 0;
};

void measureOne(const char* name, const std::string& device, FloodServer& server) {
  TempDir folder;
  RunningNodus nodus(folder.path(), {NODUS_BINARY, "--device", device, "--mycall", kMycall});
  if (nodus.until("Ok Programma in funzione", 15) < 0) throw std::runtime_error("nodus did not start");
  const long idleKb = residentKb(nodus.pid());
  server.start();
  const double start = now();
  long peakKb = 0;
  std::vector<double> answers;
  double nextPress = start + 0.2;
  while (!server.done() && now() - start < kFloodLimit) {
    peakKb = std::max(peakKb, residentKb(nodus.pid()));
    if (now() >= nextPress && int(answers.size()) < kPresses) {
      nodus.forget();
      // The status screen of F1 scrolls away under the flood before a frame
      // shows it; Alt-0 right behind it asks its question and waits, so the
      // question on the screen is F1 handled and the next key too.
      const double pressed = nodus.elapsed();
      nodus.type(
          "\x1bOP\x1b"
          "0");  // F1, Alt-0
      const double shown = nodus.until("Sei sicuro di voler uscire", pressed + 5);
      answers.push_back(shown < 0 ? 5 : shown - pressed);
      nodus.type("n\r");
      nextPress = now() + 0.25;
    }
    sleepFor(0.05);
  }
  peakKb = std::max(peakKb, residentKb(nodus.pid()));
  const double took = now() - start;
  std::sort(answers.begin(), answers.end());
  const double worst = answers.empty() ? 5 : answers.back();
  const std::string conditions = std::to_string(server.sent() >> 20) + " MB sent in " + fixed(took, 1) +
                                 " s, 256-byte frames for the connected station, loopback";
  addFigure({std::string("8. Resident size under a flood, ") + name,
             std::to_string(peakKb / 1024) + "." + std::to_string(peakKb % 1024 * 10 / 1024) + " MB",
             "< 16 MB", peakKb > 0 && peakKb < kResidentGoalKb,
             "largest VmRSS sampled every 50 ms (" + fixed(double(idleKb) / 1024, 1) +
                 " MB before the flood), " + conditions});
  addFigure({std::string("8. F1 answered under a flood, ") + name, fixed(worst * 1000, 0) + " ms", "< 200 ms",
             !answers.empty() && worst < kAnswerGoal,
             "slowest of " + std::to_string(answers.size()) +
                 " presses of F1 then Alt-0, until the exit question shows, " + conditions});
}

}  // namespace

void measureFlood() {
  std::printf("\nThe nodus binary under a flood from an AGWPE server and from a KISS server\n");
  {
    AgwStation station;
    FloodServer agw(agwGreet, [&station] { return station.next(); });
    measureOne("AGWPE", "agw://127.0.0.1:" + std::to_string(agw.port), agw);
  }
  {
    KissStation station;
    FloodServer kiss([] { return std::string(); }, [&station] { return station.next(); });
    measureOne("KISS", "kiss://127.0.0.1:" + std::to_string(kiss.port), kiss);
  }
}

}  // namespace nodus::bench
