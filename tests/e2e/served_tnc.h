// nodus-tnc as the end-to-end tests run it: a child process with its log in
// a file of its own, the port it listens on read from that log, and its end
// by SIGTERM with the exit status; and a helper program run the same way.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <string>
#include <vector>

namespace nodus::test {

class ChildProgram {
 public:
  // Runs argv (argv[0] a path) with stdout and stderr in a file of `dir`;
  // a peer of the test runs on the true clock.
  ChildProgram(const std::vector<std::string>& argv, const std::filesystem::path& dir,
               const std::string& name, bool peer = false);
  ~ChildProgram();
  ChildProgram(const ChildProgram&) = delete;
  ChildProgram& operator=(const ChildProgram&) = delete;

  std::string log() const;
  // The log once `pattern` (a regular expression) is in it, or as it is at
  // the deadline.
  std::string waitForLog(const std::string& pattern, double seconds) const;
  // SIGTERM, and the exit status (-1 when it had to be killed after
  // `seconds`, or ended by a signal).
  int stop(double seconds);
  pid_t pid() const { return pid_; }

 private:
  std::filesystem::path logPath_;
  pid_t pid_ = -1;
};

class ServedTnc {
 public:
  // nodus-tnc --radio RADIO --mycall CALL --serve SERVE -v, in `dir`; for a
  // TCP port waits until it listens.
  ServedTnc(const std::string& radio, const std::string& mycall, const std::string& serve,
            const std::filesystem::path& dir);

  int port() const { return port_; }
  ChildProgram& program() { return program_; }

 private:
  ChildProgram program_;
  int port_ = 0;
};

}  // namespace nodus::test
