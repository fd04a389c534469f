// A loopback server that floods its one client (NODUS's or nodus-tnc's
// radio side) as fast as it takes the bytes, for the figures of resident
// size under a flood.
#pragma once
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "tnc/ax25/ax25_frame.h"
#include "tnc/radio/kiss.h"

namespace nodus::bench {

inline std::string payload(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += char('a' + i % 26);
  return s;
}

// 64 UI frames of 256 bytes from a station to CQ, as a KISS server hands on
// what it heard: traffic the TNC only monitors.
inline std::string heardUiFrames() {
  static const std::string frames = [] {
    Ax25Frame f;
    f.dest = *parseCall("CQ");
    f.source = *parseCall("N0UI");
    f.type = Ax25Type::UI;
    f.info = payload(256);
    std::string out;
    for (int i = 0; i < 64; ++i) out += kissEncode(0, kiss::kData, encodeAx25(f));
    return out;
  }();
  return frames;
}

// A loopback server for one client: `greet` gives its first words, `next`
// one piece of the flood after another; what the client sends is read and
// thrown away, so that only NODUS can hold the flood back.
class FloodServer {
 public:
  FloodServer(std::function<std::string()> greet, std::function<std::string()> next, size_t flood)
      : greet_(std::move(greet)), next_(std::move(next)), flood_(flood) {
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
  bool done() const { return sent_ >= flood_; }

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
      if (flooding && out.size() < 65536 && sent_ < flood_) out += next_();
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
  size_t flood_;
  int listen_ = -1;
  std::thread thread_;
  std::atomic<bool> stop_{false}, go_{false};
  std::atomic<size_t> sent_{0};
};

}  // namespace nodus::bench
