// A station that sends megabytes without a CR, in BBS mode and in terminal
// mode: the line being gathered stays bounded, the program keeps taking the
// bytes (a capture loses none), and the next real line is handled as usual.
#include "app/app.h"
#include "core/core.h"
#include "fixture.h"

namespace nodus::test {
namespace {

constexpr size_t floodSize = 8u << 20;
constexpr size_t bound = 64u << 10;

class Flood : public NodusTest {
 protected:
  // Feeds the flood a radio packet at a time whenever the program waits,
  // then `after`; stops the program once `done` holds. Records the largest
  // line ever held.
  void run(const std::string& after, const std::function<bool()>& done) {
    size_t fed = 0;
    bool tail = false;
    clock.onAdvance = [&] {
      largest = std::max({largest, st.bbsPartialLine.size(), st.rxBuffer.size()});
      if (link.bytesWaiting() > 0) return;
      if (fed < floodSize) {
        link.feed(std::string(4096, 'A'));
        fed += 4096;
      } else if (!tail) {
        link.feed("\r" + after);
        tail = true;
      } else if (done()) {
        link.dcdOn = false;  // the station leaves, which ends a dialogue
        n.running = false;
      }
    };
    mainLoop(n);
    clock.onAdvance = nullptr;
  }
  size_t largest = 0;
};

TEST_F(Flood, TheBbsLineStaysBoundedAndTheNextCommandIsAnswered) {
  st.bbsMode = 1;
  st.bbsDir = "c:\\tt\\";
  run("H\r", [&] { return link.sent.find(" B disconnette, H Help") != std::string::npos; });
  EXPECT_LE(largest, bound);
  EXPECT_NE(link.sent.find(" B disconnette, H Help"), std::string::npos);
}

TEST_F(Flood, TheTerminalLineStaysBoundedAndACaptureKeepsEveryByte) {
  con.press(extendedKey(scan::f1 + 2));  // F3: an ASCII capture
  con.type("\r\rCAP.TXT\r");
  run("hello\r", [&] { return onScreen("hello"); });
  EXPECT_LE(largest, bound);
  EXPECT_TRUE(onScreen("hello"));
  EXPECT_NE(st.reviewCurrent.find("hello\n"), std::string::npos);
  n.transferFile.close();
  std::string captured = readFile("CAP.TXT");
  std::erase(captured, '\r');
  std::erase(captured, '\n');
  EXPECT_EQ(captured.size(), floodSize + 5);
  EXPECT_TRUE(captured == std::string(floodSize, 'A') + "hello");
}

}  // namespace
}  // namespace nodus::test
