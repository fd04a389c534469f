// The real binary in a pseudo-terminal of its own: the time from start to the
// status screen, its resident size while idle, and its CPU and wake-ups while
// the main loop waits, on the simulated TNC and over RFC 2217 to ser2net,
// beside a serial terminal (picocom) at rest as the measure to reach.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <pty.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "figures.h"
#include "running_nodus.h"

namespace nodus::bench {

namespace {

constexpr int kStarts = 7;
constexpr double kStartGoal = 0.1;  // seconds
constexpr long kResidentGoalKb = 16 * 1024;
constexpr double kIdleWindow = 5.0;

// A helper program run in the background, its output thrown away; killed
// and reaped by the destructor.
class Helper {
 public:
  explicit Helper(std::vector<std::string> argv) {
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork failed");
    if (pid_ == 0) {
      const int null = ::open("/dev/null", O_RDWR);
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      std::vector<char*> args;
      for (std::string& a : argv) args.push_back(a.data());
      args.push_back(nullptr);
      execvp(args[0], args.data());
      _exit(127);
    }
  }
  ~Helper() {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  Helper(const Helper&) = delete;
  Helper& operator=(const Helper&) = delete;

 private:
  pid_t pid_ = -1;
};

// A port on loopback that was free a moment ago, for a server that binds it
// itself.
int freePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no free port");
  ::close(fd);
  return ntohs(a.sin_port);
}

bool accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(uint16_t(port));
  const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  ::close(fd);
  return ok;
}

// A serial port served by ser2net over RFC 2217: one end of a socat pair of
// pseudo-terminals, the other end silent, as a TNC that says nothing.
class ServedPort {
 public:
  explicit ServedPort(const std::string& folder)
      : tnc_(folder + "/ttyTNC"),
        pair_({"socat", "pty,raw,echo=0,link=" + tnc_, "pty,raw,echo=0,link=" + folder + "/ttyFar"}),
        port_(waitForPair(folder)),
        server_({"ser2net", "-n", "-u", "-c", config(folder)}) {
    for (int i = 0; i < 500 && !accepts(port_); ++i) sleepFor(0.01);
    if (!accepts(port_)) throw std::runtime_error("ser2net does not listen");
  }
  std::string device() const { return "rfc2217://127.0.0.1:" + std::to_string(port_); }

 private:
  int waitForPair(const std::string& folder) {
    for (int i = 0; i < 500 && access((folder + "/ttyFar").c_str(), F_OK) != 0; ++i) sleepFor(0.01);
    return freePort();
  }
  std::string config(const std::string& folder) const {
    const std::string path = folder + "/ser2net.yaml";
    std::ofstream(path) << "connection: &tnc\n"
                        << "  accepter: telnet(rfc2217),tcp,127.0.0.1," << port_ << "\n"
                        << "  connector: serialdev," << tnc_ << ",9600n81,local\n";
    return path;
  }

  std::string tnc_;
  Helper pair_;
  int port_;
  Helper server_;
};

// A pseudo-terminal whose far end nobody writes: the port of the serial
// terminal measured beside nodus.
class SilentPty {
 public:
  SilentPty() {
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0)
      throw std::runtime_error("openpty failed");
  }
  ~SilentPty() {
    ::close(slave_);
    ::close(master_);
  }
  std::string path() const { return ttyname(slave_); }

 private:
  int master_ = -1, slave_ = -1;
};

// CPU and wake-ups at rest of nodus on the simulated TNC, of nodus over
// RFC 2217, and of picocom on a silent pseudo-terminal, over one window.
void measureAtRest() {
  TempDir simFolder, servedFolder, picoFolder;
  ServedPort served(servedFolder.path());
  SilentPty port;
  struct Row {
    const char* name;
    const char* ready;
    std::string conditions;
    bool informational;
    std::unique_ptr<RunningNodus> program;
  };
  Row rows[] = {
      {"idle main loop of the nodus binary", "Ok Programma in funzione", "simulated TNC", false,
       std::make_unique<RunningNodus>(simFolder.path())},
      {"idle main loop of nodus over RFC 2217", "Ok Programma in funzione",
       "ser2net on a silent pty, --flow n", false,
       std::make_unique<RunningNodus>(
           servedFolder.path(),
           std::vector<std::string>{NODUS_BINARY, "--device", served.device(), "--flow", "n"})},
      {"picocom idle, the serial terminal to match", "Terminal ready", "picocom -b 9600 on a silent pty",
       true,
       std::make_unique<RunningNodus>(picoFolder.path(),
                                      std::vector<std::string>{"picocom", "-l", "-b", "9600", port.path()})},
  };
  for (Row& r : rows)
    if (r.program->until(r.ready, 10) < 0) throw std::runtime_error(std::string("not ready: ") + r.name);
  sleepFor(1);
  std::vector<RestWindow> windows;
  for (Row& r : rows) windows.emplace_back(r.program->pid());
  sleepFor(kIdleWindow);
  for (size_t i = 0; i < std::size(rows); ++i) {
    const RestFigures rest = windows[i].end();
    Figure f{std::string("1. CPU and wake-ups, ") + rows[i].name, restText(rest), restGoalText(),
             restGoalsMet(rest),
             rows[i].conditions + ", 80 x 25 pseudo-terminal, " + fixed(kIdleWindow, 0) + " s window"};
    f.informational = rows[i].informational;
    addFigure(f);
  }
}

}  // namespace

void measureBinary(bool startFigure, bool idleFigures) {
  std::printf("\nThe nodus binary on its simulated TNC, in a pseudo-terminal\n");
  TempDir folder;
  std::vector<double> starts;
  for (int i = 0; i < (startFigure ? kStarts : 1); ++i) {
    RunningNodus nodus(folder.path());
    // The keys line of the status screen, drawn once the screen is there.
    const double shown = nodus.until("F1=Help", 5);
    if (shown < 0) throw std::runtime_error("nodus showed no status screen");
    starts.push_back(shown);
    if (i > 0 || !idleFigures) continue;
    if (nodus.until("Ok Programma in funzione", 5) < 0) throw std::runtime_error("nodus did not start");
    sleepFor(1);
    const long idleKb = residentKb(nodus.pid());
    addFigure({"5. Resident size of an idle nodus",
               std::to_string(idleKb / 1024) + "." + std::to_string(idleKb % 1024 * 10 / 1024) + " MB",
               "< 16 MB", idleKb > 0 && idleKb < kResidentGoalKb, "VmRSS, simulated TNC, 1 s after start"});
  }
  if (idleFigures) measureAtRest();
  if (!startFigure) return;
  std::sort(starts.begin(), starts.end());
  const double median = starts[starts.size() / 2];
  addFigure({"6. Start to status screen", fixed(median * 1000, 1) + " ms", "< 100 ms", median < kStartGoal,
             "fork to the status screen on the terminal, median of " + std::to_string(kStarts) +
                 " starts, simulated TNC"});
}

}  // namespace nodus::bench
