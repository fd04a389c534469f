// The child processes of the served-TNC tests: started with a log file,
// read back, ended by SIGTERM within a bound.
#include "served_tnc.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <regex>
#include <stdexcept>
#include <thread>

#include "helpers.h"

namespace nodus::test {

namespace fs = std::filesystem;

ChildProgram::ChildProgram(const std::vector<std::string>& argv, const fs::path& dir, const std::string& name)
    : logPath_(dir / (name + ".log")) {
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The TNC's memory in the test's folder, not the user's.
    setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
    const int log = open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int null = open("/dev/null", O_RDONLY);
    if (log < 0 || null < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(null, 0);
    dup2(log, 1);
    dup2(log, 2);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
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
