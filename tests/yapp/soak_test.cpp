// The soak: one NODUS session that makes many YAPP transfers both ways with
// the scripted stations, random sizes (0 to 200 kB) and contents, random
// resumes and random aborts (Esc, the carrier lost, the station's cancel).
// Every completed file must be byte-identical, every aborted one a prefix of
// the original, and the session must not grow its open files or its memory.
// NODUS_SOAK_TRANSFERS sets the number (a short run by default; scripts/soak.sh
// makes a thousand), NODUS_SOAK_SEED the random seed.
#include <malloc.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>

#include "app/app.h"
#include "core/core.h"
#include "fixture.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

long fromEnvironment(const char* name, long fallback) {
  const char* v = std::getenv(name);
  return v ? std::atol(v) : fallback;
}

int openFiles() {
  int count = 0;
  for ([[maybe_unused]] auto& e : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

// Heap bytes in use: a leak shows here, the allocator's fragmentation
// (which the resident size also counts) does not.
long inUseKiB() {
  const struct mallinfo2 m = mallinfo2();
  return long((m.uordblks + m.hblkhd) / 1024);
}

enum class Abort { none, escape, carrier, cancel };

class Soak : public NodusTest {
 protected:
  std::mt19937 random{unsigned(fromEnvironment("NODUS_SOAK_SEED", 1))};
  size_t uniform(size_t low, size_t high) { return std::uniform_int_distribution<size_t>(low, high)(random); }
  std::string randomBytes(size_t size) {
    std::string s(size, '\0');
    for (char& c : s) c = char(uniform(0, 255));
    return s;
  }
  Abort randomAbort() { return uniform(0, 3) == 0 ? Abort(uniform(1, 3)) : Abort::none; }

  // Runs the main loop until the menu's keys are taken and no transfer runs
  // (it has ended, or the menu refused the file); the peer starts once a
  // transfer is prepared. `step` runs at every wait.
  void runTransfer(const std::function<void()>& startPeer, const std::function<void()>& step) {
    bool started = false;
    n.running = true;
    clock.onAdvance = [&] {
      step();
      if (!started && st.transferMode == 1) {
        startPeer();
        started = true;
      }
      if (!con.keysLeft() && st.transferMode == 0) n.running = false;
    };
    mainLoop(n);
    clock.onAdvance = nullptr;
  }
  // What a finished or abandoned transfer may still have on its way goes.
  void settle(double seconds) {
    clock.advance(seconds);
    while (link.bytesWaiting() > 0) link.readByte();
    link.dcdOn = true;
    link.onWrite = nullptr;
    link.takeSent();  // the test link's own record of every byte
  }

  // One reception; true when it completed.
  bool receive(const std::string& content, Abort abort) {
    const bool resume = !warmingUp && content.size() > 600 && uniform(0, 2) == 0;
    std::error_code ec;
    fs::remove(dir / "RX.BIN", ec);
    size_t kept = 0;
    if (resume) {
      kept = uniform(300, content.size() - 1);
      writeFile("RX.BIN", content.substr(0, kept));
    }
    YappSender peer(link, clock);
    peer.content = content;
    peer.gap = 0.005;
    const double span = peer.gap * double(content.size() / 256 + 3);
    const double abortAt = clock.t + double(uniform(0, 1000)) / 1000 * span;
    con.press(extendedKey(scan::f1 + 2));
    con.type(resume ? "R\r\r\rRX.BIN\r" : "Y\r\rRX.BIN\r");
    bool aborted = false;
    runTransfer([&] { peer.start(); },
                [&] {
                  if (aborted || abort == Abort::none || clock.t < abortAt) return;
                  aborted = true;
                  if (abort == Abort::carrier) link.dcdOn = false;
                  // The sender's cancel has no meaning for a receiver: Esc instead.
                  if (abort != Abort::carrier) con.press(st.ESC);
                });
    settle(span + 1);
    const std::string got = readFile("RX.BIN");
    bytes += got.size() - std::min(got.size(), kept);
    if (peer.acknowledged) {
      EXPECT_TRUE(got == content) << "a completed reception differs, size " << content.size();
      return got == content;
    }
    EXPECT_TRUE(content.compare(0, got.size(), got) == 0) << "an aborted reception is no prefix";
    EXPECT_LE(got.size(), content.size());
    return false;
  }

  // One send; true when it completed.
  bool send(const std::string& content, Abort abort) {
    writeFile("SEND.BIN", content);
    YappReceiver peer(link);
    const size_t offset =
        !warmingUp && content.size() > 600 && uniform(0, 2) == 0 ? uniform(1, content.size()) : 0;
    if (offset > 0) {
      const std::string number = " " + std::to_string(offset);
      peer.headerReply = std::string("\x15") + char(number.size() + 3) + "R" + '\0' + number + '\0';
    }
    // Aborts come after a random share of the data has gone out.
    const size_t abortAfter = uniform(0, content.size());
    auto onWrite = link.onWrite;
    bool aborted = false;
    link.onWrite = [&](const std::string& b) {
      onWrite(b);
      if (aborted || abort == Abort::none || peer.data.size() < abortAfter || peer.endOfFile) return;
      aborted = true;
      if (abort == Abort::escape) con.press(st.ESC);
      if (abort == Abort::carrier) link.dcdOn = false;
      if (abort == Abort::cancel) link.feed(std::string("\x18", 1));
    };
    con.press(extendedKey(scan::f1 + 3));
    con.type("Y\r\rSEND.BIN\r");
    runTransfer([] {}, [] {});
    settle(1);
    bytes += peer.data.size();
    EXPECT_EQ(readFile("SEND.BIN"), content) << "the file sent was changed";
    const std::string expected = content.substr(std::min(offset, content.size()));
    if (peer.end && onScreen(" Trasferimento YAPP OK !!")) {
      EXPECT_TRUE(peer.data == expected) << "a completed send differs, size " << content.size();
      return peer.data == expected;
    }
    EXPECT_TRUE(expected.compare(0, peer.data.size(), peer.data) == 0) << "an aborted send is no prefix";
    return false;
  }

  static int failedChecks() {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  }
  size_t bytes = 0;
  bool warmingUp = false;  // whole transfers of the largest size, no resume
};

TEST_F(Soak, ManyTransfersBothWaysStayExactAndDoNotGrow) {
  const long transfers = fromEnvironment("NODUS_SOAK_TRANSFERS", 30);
  int filesAtStart = 0;
  long memoryAtStart = 0;
  long completed = 0, aborted = 0, refused = 0, failures = 0;
  for (long i = 0; i < transfers; ++i) {
    // Sizes 0 to 200 kB: now and then an empty file, often a small one. The
    // first two are the largest, one each way, so that every buffer has
    // reached its size before the memory is first measured.
    const bool warmUp = warmingUp = i < 2;
    const size_t size = warmUp                ? 200000
                        : uniform(0, 49) == 0 ? 0
                        : uniform(0, 3) == 0  ? uniform(1, 600)
                                              : uniform(1, 200000);
    const std::string content = randomBytes(size);
    const Abort abort = warmUp ? Abort::none : randomAbort();
    const int failuresBefore = failedChecks();
    const bool receiving = warmUp ? i == 0 : uniform(0, 1) == 0;
    con.clear();
    const bool done = receiving ? receive(content, abort) : send(content, abort);
    // Without an abort only an empty file may fail to arrive.
    EXPECT_TRUE(done || abort != Abort::none || size == 0) << (receiving ? "a reception" : "a send") << " of "
                                                           << size << " bytes did not complete: " << screen();
    if (failedChecks() != failuresBefore) ++failures;
    // An empty file is no YAPP transfer: the header or the menu refuses it.
    (done ? completed : size == 0 ? refused : aborted)++;
    if (i == std::min(1L, transfers - 1)) {
      filesAtStart = openFiles();
      memoryAtStart = inUseKiB();
    }
  }
  const long memoryGrowth = inUseKiB() - memoryAtStart;
  std::printf(
      "soak: %ld transfers, %zu bytes, %ld completed, %ld aborted, %ld refused, %ld failures, "
      "memory in use %+ld KiB\n",
      transfers, bytes, completed, aborted, refused, failures, memoryGrowth);
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(openFiles(), filesAtStart);
  EXPECT_LT(memoryGrowth, 1024);
}

}  // namespace
}  // namespace nodus::test
