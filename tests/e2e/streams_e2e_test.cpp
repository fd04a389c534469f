// Several streams of nodus-tnc on the Direwolf rig, over KISS and over
// AGWPE: with USERS 2 two stations of the other Direwolf connect at once, a
// line and 5 kB go each way on each stream at the same time and arrive
// whole, each in its own stream; CSTATUS shows both, one station leaves and
// the other goes on, a connect starts on stream B while A is held, and a
// third caller is refused and shown. The client is a plain TCP one.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "helpers.h"
#include "served_tnc.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMycall = "IK0ABC";
constexpr double kLimit = 60;
constexpr const char* kNever = "\x01never";

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

// Lines of text of about `size` bytes, each named by `tag`, with no STREAMSW.
std::string textFile(const std::string& tag, size_t size) {
  std::string out;
  for (int n = 0; out.size() < size; ++n)
    out += tag + " riga " + std::to_string(n) + " del file di prova, ciao a tutti da nodus\r";
  return out;
}

// What the client saw, parted by the |X marks into the streams' output.
std::map<char, std::string> byStream(const std::string& heard) {
  std::map<char, std::string> out;
  char stream = 'A';
  for (size_t i = 0; i < heard.size(); ++i) {
    if (heard[i] == '|' && i + 1 < heard.size() && heard[i + 1] >= 'A' && heard[i + 1] <= 'J') {
      stream = heard[++i];
      continue;
    }
    out[stream] += heard[i];
  }
  return out;
}

class StreamsE2e : public ::testing::TestWithParam<Side> {
 protected:
  void SetUp() override {
    if (!DirewolfRig::available())
      GTEST_SKIP() << "direwolf is not installed (scripts/install-deps.sh --tests)";
    dir = makeTempFolder("nodus-streams");
    rig = std::make_unique<DirewolfRig>();
    a = std::make_unique<AgwStation>(rig->agwPort(1), "IK0STA");
    b = std::make_unique<AgwStation>(rig->agwPort(1), "IK0STB");
    // No XON/XOFF in the output, so that each stream's data comes back byte
    // for byte.
    tnc = std::make_unique<ServedTnc>(radioOf(GetParam(), *rig), kMycall, "tcp://127.0.0.1:0", dir,
                                      std::vector<std::string>{}, std::vector<std::string>{"XFLOW OFF"});
    client = std::make_unique<TcpClient>(tnc->port());
    ASSERT_TRUE(client->connected());
    client->say("");
    ASSERT_TRUE(shown("cmd:", 10)) << tnc->program().log();
    if (GetParam() == Side::kiss) command("tx 10", "TXDELAY was 30");
    command("autolf off", "AUTOLF was ");
    command("users 2", "USERS was 1");
  }
  void TearDown() override {
    client.reset();
    a.reset();
    b.reset();
    tnc.reset();
    rig.reset();
    std::error_code ec;
    if (!dir.empty()) fs::remove_all(dir, ec);
  }
  // Types a line and waits for `answer` after it.
  void command(const std::string& line, const std::string& answer) {
    const size_t from = heard().size();
    client->say(line);
    ASSERT_TRUE(shown(answer, 10)) << line << ": " << heard().substr(from);
  }
  // Waits for `text` to come to the client after what the last wait found.
  bool shown(const std::string& text, double seconds = 20) {
    for (double waited = 0;; waited += 0.1) {
      if (const size_t at = heard().find(text, cursor); at != std::string::npos) {
        cursor = at + text.size();
        return true;
      }
      if (waited >= seconds) return false;
      client->readUntil(kNever, 0.1);
    }
  }
  // Both stations and the client served until `done` holds.
  bool serveAll(const std::function<bool()>& done, double seconds) {
    for (double waited = 0; waited < seconds; waited += 0.3) {
      a->waitUntil(done, 0.1);
      b->waitUntil(done, 0.1);
      client->readUntil(kNever, 0.1);
      if (done()) return true;
    }
    return false;
  }
  std::string heard() { return client->readUntil(kNever, 0); }

  fs::path dir;
  std::unique_ptr<DirewolfRig> rig;
  std::unique_ptr<AgwStation> a, b;
  std::unique_ptr<ServedTnc> tnc;
  std::unique_ptr<TcpClient> client;
  size_t cursor = 0;  // what the client has seen up to the last wait
};

TEST_P(StreamsE2e, TwoStationsAtOnceEachOnItsStream) {
  ASSERT_TRUE(a->call(kMycall, kLimit));
  ASSERT_TRUE(shown("*** CONNECTED to IK0STA\r")) << heard();
  ASSERT_TRUE(b->call(kMycall, kLimit));
  ASSERT_TRUE(shown("|B*** CONNECTED to IK0STB\r")) << heard();
  client->sendSome("\x03");
  command("cstatus", "J stream -     Link state is: DISCONNECTED\r");
  EXPECT_TRUE(contains(heard(), "A stream - I   Link state is: CONNECTED to IK0STA\r")) << heard();
  EXPECT_TRUE(contains(heard(), "B stream -  O  Link state is: CONNECTED to IK0STB\r")) << heard();

  // A line and a file each way on each stream, all at once.
  const std::string toA = "ciao A\r" + textFile("A", 5000), toB = "ciao B\r" + textFile("B", 5000);
  const std::string fromA = "da A\r" + textFile("a", 5000), fromB = "da B\r" + textFile("b", 5000);
  command("k", "k\r");
  ASSERT_EQ(client->sendSome(toA + "|B" + toB), ssize_t(toA.size() + 2 + toB.size()));
  a->send(fromA);
  b->send(fromB);
  const auto whole = [&] {
    std::map<char, std::string> s = byStream(heard());
    return a->received() == toA && b->received() == toB && contains(s['A'], fromA) && contains(s['B'], fromB);
  };
  const bool arrived = serveAll(whole, 120);
  std::map<char, std::string> s = byStream(heard());
  ASSERT_TRUE(arrived) << "A " << (a->received() == toA) << ", B " << (b->received() == toB)
                       << "; the client " << contains(s['A'], fromA) << contains(s['B'], fromB) << "\n"
                       << s['A'].substr(0, 300) << "\n---\n"
                       << s['B'].substr(0, 300);
  EXPECT_FALSE(contains(s['A'], "\rb riga")) << "B's data on stream A";
  EXPECT_FALSE(contains(s['B'], "\ra riga")) << "A's data on stream B";

  // B leaves (the input stream since |B) once it has acknowledged all; A
  // goes on.
  client->sendSome("\x03");
  ASSERT_TRUE(shown("cmd:"));
  for (int tries = 0; tries < 30; ++tries) {
    const size_t from = heard().size();
    command("status", " frames outstanding");
    if (contains(heard().substr(from), "\r0 frames outstanding")) break;
    serveAll([] { return false; }, 1);
  }
  b->disconnect();
  ASSERT_TRUE(b->waitDisconnected(kLimit));
  ASSERT_TRUE(shown("|B*** DISCONNECTED\rcmd:")) << heard();
  a->send("ancora qui\r");
  ASSERT_TRUE(serveAll([&] { return contains(heard(), "|Aancora qui\r"); }, 30)) << heard();

  // A connect on stream B while A holds IK0STA.
  command("c ik0sta", "?already connected to that station");
  client->say("c ik0stb");
  ASSERT_TRUE(b->waitConnected(kLimit));
  ASSERT_TRUE(shown("|B*** CONNECTED to IK0STB\r")) << heard();

  // Both streams busy: a third caller is refused, and the user told.
  {
    AgwStation c(rig->agwPort(1), "IK0STC");
    c.call(kMycall, 5);
    ASSERT_TRUE(shown("*** connect request: IK0STC\r", kLimit)) << heard();
    EXPECT_TRUE(c.waitDisconnected(kLimit));
  }
  client->sendSome("\x03");
  command("cstatus", "J stream -     Link state is: DISCONNECTED\r");
  EXPECT_TRUE(contains(heard(), "B stream -  O  Link state is: CONNECTED to IK0STB\r")) << heard();
  command("d", "*** DISCONNECTED");
  command("|Ad", "*** DISCONNECTED");
  EXPECT_TRUE(a->waitDisconnected(kLimit));
  EXPECT_TRUE(b->waitDisconnected(kLimit));
}

INSTANTIATE_TEST_SUITE_P(Radio, StreamsE2e, ::testing::Values(Side::agw, Side::kiss), sideName);

}  // namespace
}  // namespace nodus::test
