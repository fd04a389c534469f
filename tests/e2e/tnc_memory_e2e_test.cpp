// Two nodus-tnc on the same radio side, each with a TCP client: the first
// keeps the memory; the second says so in one line at its sign-on and,
// whatever its client sets, writes nothing. The radio side is a KISS TNC
// on loopback that hears nothing.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <string>

#include "helpers.h"
#include "nodus_menus.h"
#include "served_tnc.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// Seconds, for each wait on a client or a log and for each program's stop.
constexpr double kLimit = 10;

// A client of a served TNC on TCP.
class Client {
 public:
  explicit Client(int port) : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  ~Client() { close(fd_); }
  bool connected() const { return connected_; }
  // Expects a single write to take the whole text, which holds for the short commands used here; a
  // failure is recorded but does not end the test.
  void send(const std::string& text) {
    EXPECT_EQ(write(fd_, text.data(), text.size()), ssize_t(text.size()));
  }
  // What came, once `pattern` is in it or at the deadline.
  std::string waitFor(const std::string& pattern) {
    const std::regex re(pattern);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(kLimit);
    // heard_ is never emptied, so a pattern that came earlier matches at once without reading;
    // each wait needs text not seen before.
    while (!std::regex_search(heard_, re) && std::chrono::steady_clock::now() < end) {
      pollfd p{fd_, POLLIN, 0};
      // The 50 ms timeout brings the loop back to the deadline check even when the TNC is silent.
      if (poll(&p, 1, 50) != 1) continue;
      char buf[1024];
      const ssize_t n = read(fd_, buf, sizeof buf);
      // End of stream or an error: what was heard so far is returned, and the caller's own check
      // fails with it.
      if (n <= 0) break;
      heard_.append(buf, size_t(n));
    }
    return heard_;
  }

 private:
  int fd_;
  bool connected_ = false;
  std::string heard_;
};

int servedPort(const ChildProgram& p) {
  const std::string log = p.waitForLog("serving .* on 127\\.0\\.0\\.1:[0-9]+", kLimit);
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("on 127\\.0\\.0\\.1:([0-9]+)"))) return 0;
  return std::stoi(m[1]);
}

TEST(TncMemoryE2e, ASecondNodusTncOnTheSameRadioIsToldAndWritesNothing) {
  const fs::path dir = makeTempFolder("nodus-tnc-memory");
  int kissPort = 0;
  const int kiss = listenOnLoopback(kissPort);
  const std::string radio = "kiss://127.0.0.1:" + std::to_string(kissPort);
  // Both programs get the same folder and the same radio, and so contend for one memory file; only
  // the name differs.
  const auto start = [&](const std::string& name) {
    return std::make_unique<ChildProgram>(
        std::vector<std::string>{NODUS_TNC_BINARY, "--radio", radio, "--mycall", "IK0ABC", "--serve",
                                 "tcp://127.0.0.1:0", "-v"},
        dir, name);
  };
  auto first = start("first");
  const int firstPort = servedPort(*first);
  ASSERT_GT(firstPort, 0) << first->log();
  Client one(firstPort);
  ASSERT_TRUE(one.connected());
  one.send("pacl 99\r");
  ASSERT_TRUE(has(one.waitFor("PACLEN was"), "PACLEN was")) << first->log();
  // Written within a second or so.
  const auto memoryFile = [&] {
    // With an error code, a folder that does not exist yet gives an empty loop instead of an
    // exception, and the result is an empty path.
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(dir / "state" / "nodus", ec))
      if (e.path().extension() == ".tnc") return e.path();
    return fs::path();
  };
  // At most 200 looks 50 ms apart, about 10 s.
  for (int i = 0; i < 200 && !has(fileBytes(memoryFile()), "PACLEN 99\n"); ++i) usleep(50000);
  const fs::path file = memoryFile();
  ASSERT_TRUE(has(fileBytes(file), "PACLEN 99\n")) << first->log();

  // The first is still running here and holds the memory, which is what makes the second give its
  // notice.
  auto second = start("second");
  const int secondPort = servedPort(*second);
  ASSERT_GT(secondPort, 0) << second->log();
  Client two(secondPort);
  ASSERT_TRUE(two.connected());
  two.send("pacl\r");
  // The sign-on comes before this answer, so the notice is already in the text.
  const std::string heard = two.waitFor("PACLEN +[0-9]+");
  const std::regex told(
      "\\*\\*\\* TNC memory [^\r]*nodus-tnc_kiss[^\r]*\\.tnc in use by another TNC program: "
      "changes kept until switched off\r");
  EXPECT_TRUE(std::regex_search(heard, told)) << heard;
  // The second search starts one character past the first hit, so it finds only a repetition.
  EXPECT_EQ(heard.find("TNC memory", heard.find("TNC memory") + 1), std::string::npos)
      << "one line: " << heard;
  EXPECT_TRUE(has(heard, "PACLEN +99")) << "it starts from the memory: " << heard;
  // Two commands in one write: the answer to the last shows that both were taken.
  two.send("pacl 50\rmaxframe 3\r");
  ASSERT_TRUE(has(two.waitFor("MAXFRAME was"), "MAXFRAME was")) << second->log();
  // The second stops while the first still holds the memory, so a write on its way out would show
  // in the file too.
  EXPECT_EQ(second->stop(kLimit), 0) << second->log();

  EXPECT_EQ(first->stop(kLimit), 0) << first->log();
  // Read only after both have ended, so that late writes count.
  const std::string kept = fileBytes(file);
  EXPECT_TRUE(has(kept, "PACLEN 99\n")) << kept;
  EXPECT_FALSE(has(kept, "PACLEN 50")) << kept;
  // The first was never given a MAXFRAME, so one in the file could only come from the second.
  EXPECT_FALSE(has(kept, "MAXFRAME")) << kept;
  close(kiss);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace nodus::test
