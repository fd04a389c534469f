// Whole-file and command-output readers, the temporary folder and the
// loopback sockets of the tests.
#include "helpers.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nodus::test {

std::string fileBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Returns "" when popen fails, and the command's exit status is dropped. Each block is appended by
// its length, so zero bytes in the output survive.
std::string commandOutput(const std::string& command) {
  std::string out;
  if (std::FILE* p = popen(command.c_str(), "r")) {
    char buf[4096];
    for (size_t got; (got = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, got);
    pclose(p);
  }
  return out;
}

std::filesystem::path makeTempFolder(const std::string& stem) {
  std::string tmpl = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  // mkdtemp writes the chosen name over the X's in place, so tmpl holds the real path afterwards.
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  return tmpl;
}

// Rounds to nearest instead of cutting, so 2.4999999999 s still counts as 2500000.
long long micros(double seconds) { return std::llround(seconds * 1e6); }

namespace {

// The zeroed address leaves the port at 0, which asks the system to choose one; getsockname can
// read it back only after bind. The caller owns the returned descriptor and closes it.
int boundOnLoopback(int& port, bool listening) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || (listening && listen(fd, 4) != 0) ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
    throw std::runtime_error("no loopback socket");
  port = ntohs(a.sin_port);
  return fd;
}

}  // namespace

int listenOnLoopback(int& port) { return boundOnLoopback(port, true); }

int refusingOnLoopback(int& port) { return boundOnLoopback(port, false); }

std::string demoStationFile() {
  std::string text;
  // Numbers below 10 get a leading zero, "01" to "09", which keeps all 40 lines the same length.
  for (int i = 1; i <= 40; ++i)
    text += "NODUS - file di prova della stazione demo IK0DEM, riga " + std::string(i < 10 ? "0" : "") +
            std::to_string(i) + " di 40.\r\n";
  return text;
}

}  // namespace nodus::test
