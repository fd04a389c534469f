// The radio channel between two Direwolf instances on one machine: each
// instance writes its transmit audio (raw S16_LE, mono) into a FIFO through
// ALSA's file plugin; this process plays each FIFO in real time into the
// other instance's UDP audio input as one continuous stream, with silence
// between transmissions (a receiver's carrier detect needs the steady
// stream). It can drop whole transmissions at random, with a fixed seed.
//
//   audio_channel RATE FIFO_A PORT_B FIFO_B PORT_A [DROP_ONE_IN SEED]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr long kTickNs = 10'000'000;  // 10 ms of audio a datagram

// Audio is played this far behind the FIFO, so that the scheduling jitter of
// either process never opens a gap inside a transmission.
constexpr size_t kLeadTicks = 10;

struct Direction {
  int fifo = -1;
  sockaddr_in to{};
  std::deque<char> held;  // read from the FIFO, not yet played
  bool inTransmission = false;
  bool dropping = false;
};

int openFifo(const char* path) {
  // Read and write: the FIFO never reports end of file when Direwolf closes
  // it between transmissions, and opening does not wait for the writer.
  int fd = open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    std::perror(path);
    std::exit(1);
  }
  // A small pipe holds Direwolf to the pace of the channel instead of
  // letting it run most of a second ahead.
  fcntl(fd, F_SETPIPE_SZ, 4096);
  return fd;
}

sockaddr_in loopback(const char* port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(std::atoi(port)));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 8) {
    std::fprintf(stderr, "usage: audio_channel RATE FIFO_A PORT_B FIFO_B PORT_A [DROP_ONE_IN SEED]\n");
    return 2;
  }
  const long rate = std::atol(argv[1]);
  const int dropOneIn = argc == 8 ? std::atoi(argv[6]) : 0;
  std::mt19937 random(argc == 8 ? unsigned(std::atol(argv[7])) : 1u);
  Direction dirs[2];
  dirs[0].fifo = openFifo(argv[2]);
  dirs[0].to = loopback(argv[3]);
  dirs[1].fifo = openFifo(argv[4]);
  dirs[1].to = loopback(argv[5]);
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udp < 0) {
    std::perror("socket");
    return 1;
  }
  const size_t tickBytes = size_t(rate * 2 / 100);
  std::vector<char> buf(tickBytes);
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    for (Direction& d : dirs) {
      // Read no further ahead than the lead: the FIFO still holds Direwolf to
      // the pace of the channel.
      while (d.held.size() < kLeadTicks * tickBytes) {
        ssize_t n = read(d.fifo, buf.data(), std::min(buf.size(), kLeadTicks * tickBytes - d.held.size()));
        if (n > 0)
          d.held.insert(d.held.end(), buf.begin(), buf.begin() + n);
        else if (!(n < 0 && errno == EINTR))
          break;
      }
      // A transmission starts playing once its lead is in hand, and plays
      // on without a break until the FIFO has nothing more.
      size_t got = 0;
      if (d.inTransmission || d.held.size() >= kLeadTicks * tickBytes / 2) {
        got = std::min(tickBytes, d.held.size() & ~size_t(1));
        std::copy(d.held.begin(), d.held.begin() + std::ptrdiff_t(got), buf.begin());
        d.held.erase(d.held.begin(), d.held.begin() + std::ptrdiff_t(got));
      }
      // A transmission starts with audio after silence and ends with a tick
      // that has none left.
      if (got > 0 && !d.inTransmission)
        d.dropping = dropOneIn > 0 && std::uniform_int_distribution<int>(1, dropOneIn)(random) == 1;
      d.inTransmission = got > 0;
      if (d.dropping) got = 0;
      std::fill(buf.begin() + std::ptrdiff_t(got), buf.end(), 0);
      sendto(udp, buf.data(), buf.size(), 0, reinterpret_cast<const sockaddr*>(&d.to), sizeof d.to);
    }
    next.tv_nsec += kTickNs;
    if (next.tv_nsec >= 1'000'000'000) {
      next.tv_nsec -= 1'000'000'000;
      ++next.tv_sec;
    }
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
    }
  }
}
