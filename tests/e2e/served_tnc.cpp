// The child processes of the served-TNC tests: started with a log file,
// read back, ended by SIGTERM within a bound.
#include "served_tnc.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

#include "direwolf_rig.h"
#include "helpers.h"

namespace nodus::test {

namespace fs = std::filesystem;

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

ChildProgram::~ChildProgram() { stop(5); }

std::string ChildProgram::log() const { return fileBytes(logPath_); }

std::string ChildProgram::waitForLog(const std::string& pattern, double seconds) const {
  const std::regex re(pattern);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    const std::string text = log();
    if (std::regex_search(text, re) || std::chrono::steady_clock::now() >= end) return text;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

int ChildProgram::stop(double seconds) {
  if (pid_ <= 0) return -1;
  kill(pid_, SIGTERM);
  const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  int status = 0;
  while (std::chrono::steady_clock::now() < end) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  return -1;
}

ServedTnc::ServedTnc(const std::string& radio, const std::string& mycall, const std::string& serve,
                     const fs::path& dir)
    : program_({NODUS_TNC_BINARY, "--radio", radio, "--mycall", mycall, "--serve", serve, "-v"}, dir,
               "nodus-tnc") {
  if (serve.rfind("pty:", 0) == 0) {
    program_.waitForLog("serving on", 10);
    return;
  }
  const std::string log = program_.waitForLog("serving .* on 127\\.0\\.0\\.1:[0-9]+", 10);
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("on 127\\.0\\.0\\.1:([0-9]+)")))
    throw std::runtime_error("nodus-tnc did not start: " + log);
  port_ = std::stoi(m[1]);
}

}  // namespace nodus::test
