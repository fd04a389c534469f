// nodus-tnc as the end-to-end tests run it: a child process with its log in
// a file of its own, the port it listens on read from that log, and its end
// by SIGTERM with the exit status; a helper program run the same way, and
// pyserial as the TNC's client.
#pragma once
#include <gtest/gtest.h>
#include <sys/types.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace nodus::test {

class DirewolfRig;

// The radio side nodus-tnc is served on: instance 0 of the rig over AGWPE
// or KISS.
enum class Side { agw, kiss };
inline void PrintTo(Side s, std::ostream* os) { *os << (s == Side::agw ? "agw" : "kiss"); }
inline std::string sideName(const ::testing::TestParamInfo<Side>& i) {
  return i.param == Side::agw ? "Agwpe" : "Kiss";
}
std::string radioOf(Side side, const DirewolfRig& rig);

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
  // nodus-tnc --radio RADIO --mycall CALL --serve SERVE -v and `more`, in
  // `dir` (no --mycall for an empty call), with `memory` (parameter lines)
  // in its memory as if typed before; for a TCP port waits until it
  // listens.
  ServedTnc(const std::string& radio, const std::string& mycall, const std::string& serve,
            const std::filesystem::path& dir, const std::vector<std::string>& more = {},
            const std::vector<std::string>& memory = {});

  int port() const { return port_; }
  ChildProgram& program() { return program_; }

 private:
  ChildProgram program_;
  int port_ = 0;
};

// A TCP client of a served port, from a loopback address of its choice.
class TcpClient {
 public:
  explicit TcpClient(int port, const char* from = "127.0.0.1");
  ~TcpClient();
  TcpClient(const TcpClient&) = delete;
  TcpClient& operator=(const TcpClient&) = delete;
  bool connected() const { return connected_; }
  // The line and CR.
  void say(const std::string& line);
  // As much of `bytes` as the socket takes without waiting (-1: none).
  ssize_t sendSome(const std::string& bytes);
  // What came until `pattern` is in it, the port closed ("<closed>" ends
  // it then), or `seconds` passed.
  std::string readUntil(const std::string& pattern, double seconds);

 private:
  int fd_ = -1;
  bool connected_ = false;
  std::string heard_;
};

// pyserial on an RFC 2217 port (tests/e2e/rfc2217_client.py), told what to
// do through its command file and read back through its log.
class Pyserial {
 public:
  Pyserial(int port, const std::filesystem::path& dir, const std::string& name,
           const std::string& speed = "9600");
  void say(const std::string& line);
  // Whether `pattern` (a regular expression) comes in the log after what the
  // last wait found, within `seconds`; the time it took in `took`.
  bool seen(const std::string& pattern, double seconds = 60, double* took = nullptr);
  std::string log() const { return program_->log(); }

 private:
  std::filesystem::path commands_;
  std::unique_ptr<ChildProgram> program_;
  size_t from_ = 0;
};

}  // namespace nodus::test
