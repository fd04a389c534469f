// The progress panel checked on the grid, and its two time helpers.
#include "fixture.h"
#include "core/core.h"
#include "yapp/yapp.h"

namespace nodus::test {
namespace {

// Sets the transfer state by hand, so each figure on the panel can be worked out from position,
// elapsed time and resume offset without a running exchange.
class Progress : public NodusTest {
 protected:
  // A transfer of 5000 bytes that has run for `seconds`.
  void at(int32_t position, double seconds, int32_t resumeOffset = 0) {
    st.transferLabel = "Invio:";
    st.fileName = "FILE.BIN";
    st.fileLength = 5000;
    st.packetLength = 256;
    st.resumeOffset = resumeOffset;
    st.bytePosition = position;
    // Both ends of the interval are fixed, so the elapsed time is exactly `seconds` whatever the
    // clock showed before.
    n.startMonotonic = 100;
    clock.t = 100 + seconds;
  }
  // The text must not exceed 80 characters, or the unsigned subtraction wraps to a huge count.
  std::string padded(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
  void expectRowColours(int row, int fromCol, int toCol, int fg, int bg) {
    for (int c = fromCol; c <= toCol; ++c) {
      EXPECT_EQ(con.cell(row, c).fg, fg) << row << "," << c;
      EXPECT_EQ(con.cell(row, c).bg, bg) << row << "," << c;
    }
  }
  // The bar is made of background colours on blanks: columns 2 to 79 give 78 steps between two
  // border cells. At 78 filled the range for the empty part starts after its end and checks
  // nothing.
  void expectBar(int filled) {
    EXPECT_EQ(con.rowText(6), std::string(80, ' '));
    expectRowColours(6, 1, 1, 7, 4);
    expectRowColours(6, 2, 1 + filled, 1, 6);
    expectRowColours(6, 2 + filled, 79, 1, 7);
    expectRowColours(6, 80, 80, 7, 4);
  }
};

// 1024 of 5000 is 20.48%, and 78 columns times that is 15.97, drawn as 16. 1024 bytes in 5 s are
// 204.8 a second, shown as 204; nine times that is 1843.2, shown as 1843. The 3976 bytes left need
// 19.4 s, shown as 0:19.
TEST_F(Progress, WorkedExampleCellForCell) {
  at(1024, 5);
  showProgress(n);
  EXPECT_EQ(con.rowText(2), padded(" Invio: FILE.BIN Bytes 5000  10:53:52   "));
  EXPECT_EQ(con.rowText(4),
            padded(" 256 1024 5000 -3976 20.48%  in 0:05  1843 Bd = 204 c/s Manca 0:19 >   "));
  for (int row = 1; row <= 9; ++row)
    if (row != 6) expectRowColours(row, 1, 80, 7, 4);
  expectBar(16);
  EXPECT_EQ(con.rowText(8), padded(" 0%" + std::string(72, ' ') + "100%"));
  expectRowColours(10, 1, 80, 7, 1);
  // Kept for the next call, which takes its trend mark from it.
  EXPECT_EQ(st.previousBaud, 1843);
  EXPECT_FALSE(con.cursorVisible());
  EXPECT_EQ(con.foreground(), 7);
  EXPECT_EQ(con.background(), 1);
}

// A quarter of 78 columns is 19.5, which must round up to 20.
TEST_F(Progress, QuarterFillsTwentyColumns) {
  at(1250, 5);
  showProgress(n);
  EXPECT_EQ(con.rowText(4).substr(0, 31), " 256 1250 5000 -3750    25%  in");
  expectBar(20);
}

TEST_F(Progress, WholeFile) {
  at(5000, 10);
  showProgress(n);
  EXPECT_EQ(con.rowText(4).substr(0, 31), " 256 5000 5000  0   100%  in 0:");
  EXPECT_NE(con.rowText(4).find("Manca 0:00"), std::string::npos);
  expectBar(78);
}

// Both figures lose the offset: 2024 - 1024 = 1000 done out of 5000 - 1024 = 3976, which is
// 25.15%.
TEST_F(Progress, ResumedTransferCountsFromItsResumePoint) {
  at(2024, 5, 1024);
  showProgress(n);
  EXPECT_EQ(con.rowText(4).substr(0, 31), " 256 1000 3976 -2976 25.15%  in");
}

// The difference of 100 is shown as it is, while percentage, bar and remaining time stop at their
// end values.
TEST_F(Progress, MoreThanTheSizeShowsAFullPanel) {
  at(5100, 10);
  showProgress(n);
  EXPECT_EQ(con.rowText(4).substr(0, 30), " 256 5100 5000  100   100%  in");
  EXPECT_NE(con.rowText(4).find("Manca 0:00"), std::string::npos);
  expectBar(78);
}

TEST_F(Progress, TrendComparesWithThePreviousFigure) {
  // The current figure is 1843 each time, so the mark reads as current against previous: above 0,
  // equal, below 5000.
  for (auto [previous, mark] : {std::pair{0, " >   "}, {1843, " =   "}, {5000, " <   "}}) {
    at(1024, 5);
    st.previousBaud = previous;
    showProgress(n);
    EXPECT_EQ(con.rowText(4).substr(66, 5), mark) << previous;
  }
}

// With no byte since the resume point or under a second elapsed there is no rate to work out. In
// the last case the remaining size is 5000 - 5000 = 0 as well, so a percentage would divide by
// zero.
TEST_F(Progress, OnlyTheHeaderBeforeTheFirstSecondOrByte) {
  struct Case {
    int32_t position;
    double seconds;
    int32_t resumeOffset;
  };
  for (auto c : {Case{1024, 0.9, 0}, Case{0, 5, 0}, Case{1024, 5, 1024}, Case{5000, 5, 5000}}) {
    con.clear();
    // Makes every case a first call; a panel left from the case before would hide a wrongly drawn
    // row.
    st.panelDrawn = 0;
    at(c.position, c.seconds, c.resumeOffset);
    st.remoteCommand = "YD FILE.BIN";
    showProgress(n);
    EXPECT_EQ(con.rowText(2).substr(0, 30), " YD FILE.BIN --> Invio: FILE.B");
    EXPECT_EQ(con.rowText(4), std::string(80, ' '));
    EXPECT_EQ(con.rowText(8), std::string(80, ' '));
  }
}

// panelDrawn separates the two calls: the first wipes row 20 and sets it, the second must leave
// new text there alone.
TEST_F(Progress, FirstCallClearsTheScreen) {
  con.locate(20, 1);
  con.print("old text");
  at(1024, 5);
  showProgress(n);
  EXPECT_EQ(st.panelDrawn, 1);
  EXPECT_EQ(con.rowText(20), std::string(80, ' '));
  con.locate(20, 1);
  con.print("new text");
  showProgress(n);
  EXPECT_EQ(con.rowText(20).substr(0, 8), "new text");
}

// While the panel is up the terminal gets a few frames a second of it;
// the end of the transfer gives the program its quick frames back.
TEST_F(Progress, ATransferDrawsAFewFramesASecond) {
  EXPECT_EQ(con.frameInterval(), Console::kFrameInterval);
  at(1024, 5);
  showProgress(n);
  EXPECT_GE(con.frameInterval(), 0.2);
  EXPECT_LE(con.frameInterval(), 0.5);
  endTransfer(n);
  EXPECT_EQ(con.frameInterval(), Console::kFrameInterval);
}

// 105 seconds after 23:59:58 it is 00:01:43. startTime is read at that same moment, so a
// time-of-day difference would be zero and the figures row would stay blank; the elapsed time has
// to come from startMonotonic.
TEST_F(Progress, AcrossMidnight) {
  clock.start = {2026, 12, 22, 23, 59, 58};
  at(1024, 5);
  st.startTime = timeOfDaySeconds(n);
  showProgress(n);
  EXPECT_EQ(con.rowText(4).substr(0, 31), " 256 1024 5000 -3976 20.48%  in");
}

// The carrier is checked before the first-call clearing, which is why panelDrawn stays 0.
TEST_F(Progress, WithoutCarrierThePanelIsLeftAlone) {
  link.dcdOn = false;
  at(1024, 5);
  showProgress(n);
  EXPECT_EQ(st.transferFailed, 1);
  EXPECT_TRUE(onScreen(" DISCONNESSO !!!!"));
  EXPECT_EQ(st.panelDrawn, 0);
}

// Minutes are not carried into hours, so 3725 s is 62:05, and fractions are dropped: 59.9 stays
// 0:59.
TEST_F(Progress, FormatMinSec) {
  for (auto [seconds, text] :
       {std::pair{0.f, " 0:00"}, {65.f, " 1:05"}, {3725.f, " 62:05"}, {59.9f, " 0:59"}})
    EXPECT_EQ(formatMinSec(seconds), text) << seconds;
}

// The fraction of 3.7 is dropped, so the result is the whole second 10:52:10.
TEST_F(Progress, TimeOfDaySeconds) {
  clock.t = 3.7;
  EXPECT_EQ(timeOfDaySeconds(n), 10 * 3600 + 52 * 60 + 10);
}

}  // namespace
}  // namespace nodus::test
