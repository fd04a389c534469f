// The operator's limits on nodus-tnc's clients, end to end with a plain TCP
// client of the test's own: --allow, --lock-call, --monitor-only, --idle,
// the log line of every parameter a client sets, and the warning of a
// listener other machines reach. The radio side is away (an AGWPE port
// that refuses): the TNC answers at cmd: all the same.
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "helpers.h"
#include "nodus_menus.h"
#include "served_tnc.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

class ServedTncLimits : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = makeTempFolder("nodus-tnc-limits");
    refusing_ = refusingOnLoopback(radioPort_);
  }
  void TearDown() override {
    tnc.reset();
    close(refusing_);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }
  void serve(const std::vector<std::string>& limits, const std::string& where = "tcp://127.0.0.1:0") {
    tnc.reset();
    // Lines ended with CR alone, as the answers below are written.
    tnc = std::make_unique<ServedTnc>("agw://127.0.0.1:" + std::to_string(radioPort_), "IK0ABC", where, dir,
                                      limits, std::vector<std::string>{"AUTOLF OFF"});
  }
  std::string tncLog() { return tnc->program().log(); }

  fs::path dir;
  std::unique_ptr<ServedTnc> tnc;

 private:
  int refusing_ = -1;
  int radioPort_ = 0;
};

TEST_F(ServedTncLimits, AllowTakesItsAddressesAndClosesOthersAtOnce) {
  serve({"--allow", "127.0.0.2,10.0.0.0/8"});
  {
    TcpClient stranger(tnc->port());
    ASSERT_TRUE(stranger.connected());
    EXPECT_EQ(stranger.readUntil("cmd:", 5), "<closed>") << "told nothing";
  }
  EXPECT_TRUE(has(tnc->program().waitForLog("refused", 5),
                  "client from 127\\.0\\.0\\.1:[0-9]+ refused: not in --allow"))
      << tncLog();
  TcpClient allowed(tnc->port(), "127.0.0.2");
  allowed.say("");
  EXPECT_TRUE(has(allowed.readUntil("cmd:", 10), "cmd:")) << allowed.readUntil("", 0) << tncLog();
  EXPECT_TRUE(has(tncLog(), "client in from 127\\.0\\.0\\.2:")) << tncLog();
  EXPECT_FALSE(has(tncLog(), "warning")) << "a loopback listener is this machine's alone";
}

TEST_F(ServedTncLimits, LockCallKeepsTheCallAndBeaconAndEveryChangeIsLogged) {
  serve({"--lock-call"});
  TcpClient c(tnc->port());
  c.say("mycall IK0ZZZ");
  c.say("btext spam");
  c.say("beacon every 1");
  c.say("frack 5");
  c.say("mycall");
  // The banner says MYCALL too: the answer is the one after the command.
  const std::string s = c.readUntil("cmd:mycall\rMYCALL +IK0ABC", 10);
  EXPECT_TRUE(has(s,
                  "mycall IK0ZZZ\r\\?locked\rcmd:btext spam\r\\?locked\rcmd:beacon every 1\r\\?locked\r"
                  "cmd:frack 5\rFRACK was 3\rcmd:mycall\rMYCALL +IK0ABC"))
      << s;
  const std::string log = tnc->program().waitForLog("the client set", 5);
  EXPECT_TRUE(has(log, "the client set FRACK 5 \\(was 3\\)")) << log;
  EXPECT_FALSE(has(log, "the client set (MYCALL|BTEXT|BEACON)")) << log;
}

TEST_F(ServedTncLimits, MonitorOnlyRefusesWhatTransmitsAndLetsTheMonitorBeSet) {
  serve({"--monitor-only"});
  TcpClient c(tnc->port());
  c.say("c IK0TST");
  c.say("k");
  c.say("unproto APRS");
  c.say("monitor off");
  c.say("c");
  const std::string s = c.readUntil("Link state is", 10);
  EXPECT_TRUE(has(s,
                  "c IK0TST\r\\?monitor only\rcmd:k\r\\?monitor only\rcmd:unproto APRS\r\\?monitor only\r"
                  "cmd:monitor off\rMONITOR was ON\rcmd:c\rLink state is: DISCONNECTED"))
      << s;
}

// The timer of the served end of a loopback connection on `port`, from
// /proc/net/tcp ("02" is keepalive's); "" when there is no such socket.
std::string servedTimer(int port) {
  char local[32];
  std::snprintf(local, sizeof local, "0100007F:%04X", unsigned(port));
  const std::string table = fileBytes("/proc/net/tcp");
  std::smatch m;
  // local address, remote address, state 01 (established), queues, timer
  const std::regex row(std::string(local) + " [0-9A-F:]+ 01 [0-9A-F:]+ ([0-9A-F]{2}):");
  return std::regex_search(table, m, row) ? m[1].str() : "";
}

TEST_F(ServedTncLimits, AServedSocketKeepsItsClientAliveWithTcpKeepalive) {
  serve({});
  TcpClient c(tnc->port());
  c.say("");
  ASSERT_TRUE(has(c.readUntil("cmd:", 10), "cmd:"));
  EXPECT_EQ(servedTimer(tnc->port()), "02") << fileBytes("/proc/net/tcp");
}

TEST_F(ServedTncLimits, IdleLetsAQuietClientGoAndTheNextIsServed) {
  serve({"--idle", "1"});
  const auto start = std::chrono::steady_clock::now();
  TcpClient quiet(tnc->port());
  EXPECT_TRUE(has(quiet.readUntil("<closed>", 10), "<closed>$"));
  const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(took, 0.9);
  EXPECT_LT(took, 8);
  EXPECT_TRUE(
      has(tnc->program().waitForLog("idle for", 5), "client out \\(127\\.0\\.0\\.1:[0-9]+\\): idle for 1 s"))
      << tncLog();
  TcpClient next(tnc->port());
  next.say("");
  EXPECT_TRUE(has(next.readUntil("cmd:", 5), "cmd:"));
}

TEST_F(ServedTncLimits, AListenerOtherMachinesReachIsLoggedOnce) {
  // Every address of the machine, with only loopback clients let in.
  serve({"--allow", "127.0.0.1"}, "tcp://0.0.0.0:0");
  const std::string log = tncLog();
  EXPECT_TRUE(has(log,
                  "warning: 0\\.0\\.0\\.0:[0-9]+ can be reached from other machines \\(those --allow "
                  "names\\), and whoever reaches it transmits with the station's call"))
      << log;
}

// The resident size of a process, in kB (VmRSS).
long residentKb(pid_t pid) {
  const std::string status = fileBytes("/proc/" + std::to_string(pid) + "/status");
  std::smatch m;
  return std::regex_search(status, m, std::regex("VmRSS:\\s+([0-9]+) kB")) ? std::stol(m[1]) : -1;
}

TEST_F(ServedTncLimits, AnRfc2217ClientThatAsksAndDoesNotReadIsNotAnsweredWithoutEnd) {
  serve({}, "rfc2217://127.0.0.1:0");
  const long before = residentKb(tnc->program().pid());
  TcpClient c(tnc->port());
  ASSERT_TRUE(c.connected());
  // NOTIFY-MODEMSTATE polls, each answered by the lines: 64 MB of them at
  // most, until the port stops taking them for a second.
  std::string polls;
  for (int i = 0; i < 4096; ++i) polls += "\xff\xfa\x2c\x07\xff\xf0";
  size_t sent = 0;
  auto quietSince = std::chrono::steady_clock::now();
  while (sent < (size_t(64) << 20) &&
         std::chrono::steady_clock::now() - quietSince < std::chrono::seconds(1)) {
    const ssize_t n = c.sendSome(polls);
    if (n > 0) {
      sent += size_t(n);
      quietSince = std::chrono::steady_clock::now();
    }
  }
  const long after = residentKb(tnc->program().pid());
  EXPECT_LT(sent, size_t(64) << 20) << "the port stopped reading";
  EXPECT_LT(after - before, 16 * 1024)
      << before << " kB before, " << after << " kB after " << sent << " bytes";
}

}  // namespace
}  // namespace nodus::test
