// The radio channel between Direwolf instances on one machine: each
// instance writes its transmit audio (raw S16_LE, mono) into a FIFO through
// ALSA's file plugin; this process plays each FIFO in real time into the UDP
// audio input of every instance that hears it, as one continuous stream with
// silence between transmissions (a receiver's carrier detect needs the
// steady stream). Who hears whom is given per instance, so that two ends may
// hear only a digipeater between them; what two instances send at once is
// summed, as a collision sounds. It can drop whole transmissions at random,
// with a fixed seed (DROP_ONE_IN 0: none), so that nobody hears them, and
// damage short stretches inside the others (a noise burst, a fading dip)
// once in DAMAGE_EVERY seconds of transmitted audio on average, so that
// single frames are lost. Each transmission is logged on stdout as it ends:
// "tx SENDER START END LOST DAMAGED", times in CLOCK_MONOTONIC seconds as
// played, LOST 1 when it was dropped.
//
//   audio_channel [--damage DAMAGE_EVERY] RATE DROP_ONE_IN SEED FIFO PORT HEARS [FIFO PORT HEARS ...]
//
// HEARS lists, comma-separated, the instances (0, 1, ... in the order given)
// whose audio goes to PORT.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr long kTickNs = 10'000'000;  // 10 ms of audio a datagram

// Audio is played this far behind the FIFO, so that the scheduling jitter of
// either process never opens a gap inside a transmission.
constexpr size_t kLeadTicks = 10;

// A damage is this much audio replaced by noise: some twenty bits at 9600
// bit/s, past what any frame check survives.
constexpr double kDamageSeconds = 0.002;

struct Instance {
  int fifo = -1;
  sockaddr_in to{};
  std::vector<size_t> hears;
  std::deque<char> held;   // read from the FIFO, not yet played
  std::vector<char> tick;  // what it sends in this tick
  size_t got = 0;          // bytes of audio in the tick, the rest silence
  bool inTransmission = false;
  bool dropping = false;
  double startedAt = 0;
  int damaged = 0;
};

double seconds(const timespec& t) { return double(t.tv_sec) + double(t.tv_nsec) / 1e9; }

// Full-scale noise over a stretch of the tick's samples (S16_LE) at a random
// place.
void damage(std::vector<char>& tick, size_t got, long rate, std::mt19937& random) {
  const size_t samples = got / 2, stretch = std::min(samples, size_t(double(rate) * kDamageSeconds));
  const size_t at = std::uniform_int_distribution<size_t>(0, samples - stretch)(random);
  for (size_t i = at; i < at + stretch; ++i) {
    const uint16_t v = uint16_t(random());
    tick[2 * i] = char(v & 0xFF);
    tick[2 * i + 1] = char(v >> 8);
  }
}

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

// "0,2" as the indexes it names; false when one is no instance.
bool parseHears(const char* text, size_t count, std::vector<size_t>& out) {
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) {
    char* end = nullptr;
    const unsigned long i = std::strtoul(item.c_str(), &end, 10);
    if (item.empty() || *end != '\0' || i >= count) return false;
    out.push_back(size_t(i));
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  double damageEvery = 0;
  if (argc > 2 && std::strcmp(argv[1], "--damage") == 0) {
    damageEvery = std::atof(argv[2]);
    argc -= 2;
    argv += 2;
  }
  if (argc < 10 || (argc - 4) % 3 != 0) {
    std::fprintf(
        stderr,
        "usage: audio_channel [--damage DAMAGE_EVERY] RATE DROP_ONE_IN SEED FIFO PORT HEARS [FIFO PORT "
        "HEARS ...]\n");
    return 2;
  }
  const long rate = std::atol(argv[1]);
  const int dropOneIn = std::atoi(argv[2]);
  std::mt19937 random(unsigned(std::atol(argv[3])));
  // A generator of its own, so that the transmissions dropped for a seed
  // stay the same with damage or without.
  std::mt19937 noise(unsigned(std::atol(argv[3])) + 1);
  const double damageChance = damageEvery > 0 ? double(kTickNs) / 1e9 / damageEvery : 0;
  const size_t tickBytes = size_t(rate * 2 / 100);
  std::vector<Instance> all(size_t(argc - 4) / 3);
  for (size_t i = 0; i < all.size(); ++i) {
    char** arg = argv + 4 + 3 * i;
    all[i].fifo = openFifo(arg[0]);
    all[i].to = loopback(arg[1]);
    all[i].tick.resize(tickBytes);
    if (!parseHears(arg[2], all.size(), all[i].hears)) {
      std::fprintf(stderr, "audio_channel: %s names no instance\n", arg[2]);
      return 2;
    }
  }
  const int udp = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (udp < 0) {
    std::perror("socket");
    return 1;
  }
  std::vector<char> buf(tickBytes);
  std::vector<int32_t> mix(tickBytes / 2);
  timespec next;
  clock_gettime(CLOCK_MONOTONIC, &next);
  for (;;) {
    for (size_t s = 0; s < all.size(); ++s) {
      Instance& d = all[s];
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
      d.got = 0;
      if (d.inTransmission || d.held.size() >= kLeadTicks * tickBytes / 2) {
        d.got = std::min(tickBytes, d.held.size() & ~size_t(1));
        std::copy(d.held.begin(), d.held.begin() + std::ptrdiff_t(d.got), d.tick.begin());
        d.held.erase(d.held.begin(), d.held.begin() + std::ptrdiff_t(d.got));
      }
      // A transmission starts with audio after silence and ends with a tick
      // that has none left.
      if (d.got > 0 && !d.inTransmission) {
        d.dropping = dropOneIn > 0 && std::uniform_int_distribution<int>(1, dropOneIn)(random) == 1;
        d.startedAt = seconds(next);
        d.damaged = 0;
      }
      if (d.got == 0 && d.inTransmission) {
        std::printf("tx %zu %.3f %.3f %d %d\n", s, d.startedAt, seconds(next), d.dropping ? 1 : 0, d.damaged);
        std::fflush(stdout);
      }
      d.inTransmission = d.got > 0;
      if (d.got > 0 && damageChance > 0 &&
          std::uniform_real_distribution<double>(0, 1)(noise) < damageChance) {
        damage(d.tick, d.got, rate, noise);
        ++d.damaged;
      }
      std::fill(d.tick.begin() + std::ptrdiff_t(d.got), d.tick.end(), 0);
    }
    for (size_t l = 0; l < all.size(); ++l) {
      std::fill(mix.begin(), mix.end(), 0);
      for (size_t from : all[l].hears) {
        const Instance& d = all[from];
        if (d.got == 0 || d.dropping) continue;
        for (size_t k = 0; k < mix.size(); ++k) {
          int16_t sample;
          std::memcpy(&sample, &d.tick[2 * k], 2);
          mix[k] += sample;
        }
      }
      for (size_t k = 0; k < mix.size(); ++k) {
        const int16_t sample = int16_t(std::clamp<int32_t>(mix[k], INT16_MIN, INT16_MAX));
        std::memcpy(&buf[2 * k], &sample, 2);
      }
      sendto(udp, buf.data(), buf.size(), 0, reinterpret_cast<const sockaddr*>(&all[l].to), sizeof all[l].to);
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
