// The child processes of the served-TNC tests: started with a log file,
// read back, ended by SIGTERM within a bound; pyserial among them.
#include "served_tnc.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <thread>

#include "direwolf_rig.h"
#include "helpers.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus::test {

namespace fs = std::filesystem;

// The state path is built before the spawn, and the callback only hands it to setenv. `peer` is
// for programs other than the TNC, which also call leaveFakedClock.
ChildProgram::ChildProgram(const std::vector<std::string>& argv, const fs::path& dir, const std::string& name,
                           bool peer)
    : logPath_(dir / (name + ".log")) {
  // The TNC's memory in the test's folder, not the user's.
  const std::string state = (dir / "state").string();
  pid_ = spawnLogged(argv, logPath_.string(), dir.string(), [&] {
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    if (peer) leaveFakedClock();
  });
}

// After an earlier stop() this does nothing, because pid_ is already -1.
ChildProgram::~ChildProgram() { stop(5); }

std::string ChildProgram::log() const { return fileBytes(logPath_); }

// Rereads the whole log every 50 ms and returns it whether the pattern came or the time ran out,
// so a caller that needs the match has to search the result again. The log is read at least once,
// even with `seconds` at 0.
std::string ChildProgram::waitForLog(const std::string& pattern, double seconds) const {
  const std::regex re(pattern);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const std::string text = log();
    if (std::regex_search(text, re) || std::chrono::steady_clock::now() >= end) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// Returns the program's exit code, or -1 when it was not running, died from a signal or outlived
// the limit and was killed.
int ChildProgram::stop(double seconds) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    // WNOHANG keeps the wait from blocking past the deadline. Once the child is reaped its number
    // may go to another process, so pid_ is cleared and no later call can signal it.
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught, so this wait needs no limit; it reaps the child and leaves no
  // zombie.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

namespace {
std::vector<std::string> tncArgs(const std::string& radio, const std::string& mycall,
                                 const std::string& serve, const std::vector<std::string>& more) {
  std::vector<std::string> argv{NODUS_TNC_BINARY, "--radio", radio, "--serve", serve, "-v"};
  // Position 3 is just after the program, --radio and its value. With an empty call the option is
  // left out altogether.
  if (!mycall.empty()) argv.insert(argv.begin() + 3, {"--mycall", mycall});
  argv.insert(argv.end(), more.begin(), more.end());
  return argv;
}

// Hands `dir` back so that it can stand among the constructor's arguments: the memory is then on
// disk before the program starts. The folder lies under the XDG_STATE_HOME that ChildProgram sets.
const fs::path& withMemory(const fs::path& dir, const std::string& radio,
                           const std::vector<std::string>& memory) {
  if (!memory.empty()) {
    const fs::path folder = dir / "state" / "nodus";
    fs::create_directories(folder);
    std::string problem;
    if (!writeTncMemory(tncStateFile(folder, "nodus-tnc " + radio), memory, problem))
      throw std::runtime_error("the TNC's memory: " + problem);
  }
  return dir;
}
}  // namespace

ServedTnc::ServedTnc(const std::string& radio, const std::string& mycall, const std::string& serve,
                     const fs::path& dir, const std::vector<std::string>& more,
                     const std::vector<std::string>& memory)
    : program_(tncArgs(radio, mycall, serve, more), withMemory(dir, radio, memory), "nodus-tnc") {
  // A pty has no TCP port, so port_ is not set here.
  if (serve.rfind("pty:", 0) == 0) {
    program_.waitForLog("serving on", 10);
    return;
  }
  const std::string log = program_.waitForLog("serving .* on [0-9.]+:[0-9]+", 10);
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("serving .* on [0-9.]+:([0-9]+)")))
    throw std::runtime_error("nodus-tnc did not start: " + log);
  port_ = std::stoi(m[1]);
}

TcpClient::TcpClient(int port, const char* from) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  inet_pton(AF_INET, from, &a.sin_addr);
  // The port is still 0 here, so the system picks one and only the source address is fixed. The
  // same structure then becomes the loopback destination.
  bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
}

TcpClient::~TcpClient() { close(fd_); }

void TcpClient::say(const std::string& line) {
  const std::string bytes = line + "\r";
  // With MSG_NOSIGNAL a closed connection fails this check instead of ending the test process by
  // SIGPIPE.
  EXPECT_EQ(send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL), ssize_t(bytes.size()));
}

// Never blocks: the result can be less than the size, or -1 when the socket's buffer is full.
ssize_t TcpClient::sendSome(const std::string& bytes) {
  return send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

// heard_ keeps everything since the connection began, so text from an earlier call can satisfy the
// pattern at once.
std::string TcpClient::readUntil(const std::string& pattern, double seconds) {
  const std::regex re(pattern);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!std::regex_search(heard_, re) && std::chrono::steady_clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, 50) != 1) continue;
    char buf[512];
    const ssize_t n = read(fd_, buf, sizeof buf);
    if (n <= 0) {
      // The end of the connection becomes text, so a pattern can wait for it too.
      heard_ += "<closed>";
      break;
    }
    heard_.append(buf, size_t(n));
  }
  return heard_;
}

std::string radioOf(Side side, const DirewolfRig& rig) {
  return side == Side::agw ? "agw://127.0.0.1:" + std::to_string(rig.agwPort(0))
                           : "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
}

Pyserial::Pyserial(int port, const fs::path& dir, const std::string& name, const std::string& speed)
    : commands_(dir / (name + ".commands")) {
  // Creates the command file empty before the client starts.
  std::ofstream(commands_).flush();
  program_ = std::make_unique<ChildProgram>(
      std::vector<std::string>{"/usr/bin/python3", NODUS_E2E_DIR "/rfc2217_client.py",
                               "rfc2217://127.0.0.1:" + std::to_string(port), commands_.string(), speed},
      dir, name, true);
}

// The stream closes at the end of the statement, which puts the line in the file at once.
void Pyserial::say(const std::string& line) { std::ofstream(commands_, std::ios::app) << line << "\n"; }

// Each match is used up: the next call searches only what follows it. `took` is written only on
// success.
bool Pyserial::seen(const std::string& pattern, double seconds, double* took) {
  const std::regex re(pattern);
  const auto start = std::chrono::steady_clock::now();
  const auto end = start + std::chrono::duration<double>(seconds);
  std::smatch m;
  do {
    const std::string text = program_->log();
    const std::string rest = text.substr(std::min(from_, text.size()));
    if (std::regex_search(rest, m, re)) {
      // Positions count from from_: at 100, a match of 5 characters at 20 moves it to 125.
      from_ += size_t(m.position(0) + m.length(0));
      if (took) *took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return false;
}

}  // namespace nodus::test
