// The Direwolf rig: configuration files, FIFOs for the transmit audio in a
// short folder (Direwolf 1.6 takes at most 29 characters for the ALSA file
// plugin's path), the processes, and their orderly end.
#include "direwolf_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <vector>

namespace nodus::test {

namespace {

namespace fs = std::filesystem;
constexpr int kRate = 48000;
constexpr double kStartLimit = 15;

// A port the system has free now; Direwolf binds it itself a moment later.
// Direwolf 1.6 takes only ports up to 49151, below the system's own range
// for ephemeral ports, so candidates are drawn there and tried.
int freePort(int type) {
  static std::mt19937 random{std::random_device{}()};
  for (int attempt = 0; attempt < 200; ++attempt) {
    const int port = std::uniform_int_distribution<int>(20000, 49151)(random);
    const int fd = socket(AF_INET, type | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_ANY);  // Direwolf binds all addresses
    const bool free = fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    if (fd >= 0) ::close(fd);
    if (free) return port;
  }
  throw std::runtime_error("no free port for Direwolf");
}

// The radio's own clocks run true when the suite runs on another day under
// faketime.
pid_t spawn(const std::vector<std::string>& argv, const std::string& logPath, const std::string& cwd) {
  return spawnLogged(argv, logPath, cwd, leaveFakedClock);
}

bool canConnect(int port) {
  const int fd = connectToLoopback(port);
  if (fd >= 0) ::close(fd);
  return fd >= 0;
}

// The files of instance i are named after it: a, b, c.
std::string nameOf(int i) { return std::string(1, char('a' + i)); }

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace

int connectToLoopback(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

void leaveFakedClock() {
  unsetenv("LD_PRELOAD");
  unsetenv("FAKETIME");
}

pid_t spawnLogged(const std::vector<std::string>& argv, const std::string& logPath, const std::string& cwd,
                  const std::function<void()>& inChild) {
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (inChild) inChild();
    const int log = open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (log < 0 || null < 0 || chdir(cwd.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

bool DirewolfRig::available() {
  for (const char* dir : {"/usr/bin", "/usr/local/bin", "/bin"})
    if (access((std::string(dir) + "/direwolf").c_str(), X_OK) == 0) return true;
  return false;
}

DirewolfRig::DirewolfRig(int dropOneIn, unsigned seed, RigPath path, double damageEvery, int bitRate)
    : count_(path == RigPath::direct ? 2 : 3) {
  // A port found free may be taken by another test before Direwolf binds
  // it: such a start is made again on other ports.
  for (int attempt = 1;; ++attempt) {
    try {
      setUp(dropOneIn, seed, damageEvery, bitRate);
      return;
    } catch (const std::runtime_error& e) {
      const std::string why = e.what();
      const bool portTaken = why.find("errno 98") != std::string::npos ||
                             why.find("Bind failed with error: 98") != std::string::npos;
      if (attempt == 3 || !portTaken) throw;
    }
  }
}

void DirewolfRig::setUp(int dropOneIn, unsigned seed, double damageEvery, int bitRate) {
  char tmpl[] = "/tmp/ndwXXXXXX";
  if (!mkdtemp(tmpl)) throw std::runtime_error("no folder for the Direwolf rig");
  dir_ = tmpl;
  try {
    for (int i = 0; i < count_; ++i) {
      udp_[i] = freePort(SOCK_DGRAM);
      agw_[i] = freePort(SOCK_STREAM);
      kiss_[i] = freePort(SOCK_STREAM);
      const std::string name = nameOf(i);
      if (mkfifo((dir_ + "/" + name).c_str(), 0600) != 0) throw std::runtime_error("no FIFO");
      // Loopback only: the instances hear each other through the channel,
      // and their network ports are reached on 127.0.0.1 alone.
      std::ofstream conf(dir_ + "/" + name + ".conf");
      conf << "ADEVICE udp:" << udp_[i] << " file:" << dir_ << "/" << name << "\nARATE " << kRate
           << "\nACHANNELS 1\nCHANNEL 0\nMYCALL "
           << (i == 2 ? std::string(kDigipeaterCall) : "NODW" + std::string(1, char('A' + i))) << "\nMODEM "
           << bitRate << "\nAGWPORT " << agw_[i] << "\nKISSPORT " << kiss_[i]
           << "\nDWAIT 0\nTXDELAY 10\nTXTAIL 5\n";
      // The digipeater: connected frames (CDIGIPEAT) and UI frames that
      // name its call, and the usual aliases of a fill-in digipeater.
      if (i == 2) conf << "DIGIPEAT 0 0 ^WIDE[3-7]-[1-7]$|^TEST$ ^WIDE[12]-[12]$ TRACE\nCDIGIPEAT 0 0\n";
    }
    startChannel(dropOneIn, seed, damageEvery);
    for (int i = 0; i < count_; ++i) start(i);
  } catch (...) {
    cleanUp();
    throw;
  }
}

DirewolfRig::~DirewolfRig() { cleanUp(); }

void DirewolfRig::cleanUp() {
  for (pid_t& pid : direwolf_) {
    stopChild(pid);
    pid = -1;
  }
  stopChild(channel_);
  channel_ = -1;
  std::error_code ec;
  if (!dir_.empty() && std::getenv("NODUS_KEEP_DIREWOLF_LOGS") == nullptr) fs::remove_all(dir_, ec);
}

void DirewolfRig::startChannel(int dropOneIn, unsigned seed, double damageEvery) {
  // Each end hears the other, or only the digipeater, which hears both.
  static const char* const kHears[2][kMost] = {{"1", "0", ""}, {"2", "2", "0,1"}};
  std::vector<std::string> argv = {NODUS_AUDIO_CHANNEL};
  if (damageEvery > 0) argv.insert(argv.end(), {"--damage", std::to_string(damageEvery)});
  argv.insert(argv.end(), {std::to_string(kRate), std::to_string(dropOneIn), std::to_string(seed)});
  for (int i = 0; i < count_; ++i) {
    argv.push_back(dir_ + "/" + nameOf(i));
    argv.push_back(std::to_string(udp_[i]));
    argv.push_back(kHears[count_ - 2][i]);
  }
  channel_ = spawn(argv, dir_ + "/channel.log", dir_);
}

void DirewolfRig::start(int i) {
  if (direwolf_[i] > 0) return;
  const std::string name = nameOf(i);
  const size_t logged = log(i).size();  // a restart appends to the log
  // Line-buffered, so that its log is whole when a test shows it.
  direwolf_[i] = spawn({"stdbuf", "-oL", "-eL", "direwolf", "-c", name + ".conf", "-t", "0", "-q", "hd"},
                       dir_ + "/" + name + ".log", dir_);
  waitForAgw(i, logged);
}

void DirewolfRig::waitForAgw(int i, size_t logged) {
  // A port that answers may be another program's that took it first, so
  // Direwolf's own word that it holds both its ports is waited for.
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kStartLimit);
  while (std::chrono::steady_clock::now() < end) {
    int status = 0;
    if (waitpid(direwolf_[i], &status, WNOHANG) == direwolf_[i]) {
      direwolf_[i] = -1;
      throw std::runtime_error("direwolf ended at start:\n" + log(i));
    }
    const std::string all = log(i);
    const std::string text = all.size() > logged ? all.substr(logged) : std::string();
    if (text.find("Bind failed with error") != std::string::npos) {
      stop(i);
      throw std::runtime_error("direwolf could not bind its port:\n" + text);
    }
    if (text.find("Ready to accept AGW client") != std::string::npos &&
        text.find("Ready to accept KISS TCP client") != std::string::npos && canConnect(agw_[i]))
      return;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  throw std::runtime_error("direwolf's AGWPE port did not open:\n" + log(i));
}

void DirewolfRig::stop(int i) {
  stopChild(direwolf_[i]);
  direwolf_[i] = -1;
}

std::string DirewolfRig::log(int i) const { return fileText(dir_ + "/" + nameOf(i) + ".log"); }

std::string DirewolfRig::channelLog() const { return fileText(dir_ + "/channel.log"); }

void stopChild(pid_t pid, double seconds) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace nodus::test
