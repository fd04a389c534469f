// Review buffers and alarm: rollover, Up and Down, the Alt-6 answers with the
// save to "0.buf", and the alarm string in any case.
#include <gtest/gtest.h>

#include "app/app.h"
#include "core/core.h"
#include "fixture.h"
#include "tools/tools.h"

namespace nodus::test {
namespace {

using Review = NodusTest;

TEST_F(Review, RollsOverOnceTheBufferPassesItsLimit) {
  struct Case {
    size_t before;
    bool rolls;
  };
  // The limit must be passed, not just reached: 1989 + 11 = 2000 stays, 1990 + 11 = 2001 rolls.
  // The line that passes it moves along whole, and the older text is replaced, not extended.
  for (const Case& c : {Case{1989, false}, Case{1990, true}}) {
    st.reviewPrevious = "older";
    st.reviewCurrent = std::string(c.before, 'x');
    st.rxBuffer = "0123456789";  // with its LF the buffer grows by 11
    onLineReceived(n);
    const std::string whole = std::string(c.before, 'x') + "0123456789\n";
    EXPECT_EQ(st.reviewCurrent, c.rolls ? "" : whole) << c.before;
    EXPECT_EQ(st.reviewPrevious, c.rolls ? whole : "older") << c.before;
  }
}

TEST_F(Review, UpAndDownShowTheBuffersBelowThePanel) {
  struct Case {
    uint8_t key;
    std::string rows;
  };
  // Up shows the current buffer and the unfinished line; Down puts the previous buffer in front of
  // them.
  for (const Case& c : {Case{scan::up, "cur1\ncur2\npart"}, Case{scan::down, "prev\ncur1\ncur2\npart"}}) {
    st.reviewPrevious = "prev\n";
    st.reviewCurrent = "cur1\ncur2\n";
    st.rxBuffer = "part";
    // A leftover typed character, which the review key must discard.
    st.keyText = "q";
    st.keyCode = c.key - 58;
    dispatchKey(n);
    EXPECT_EQ(st.keyText, "");
    EXPECT_EQ(con.rowText(4).substr(0, 12), "   F1=Help F");
    // The panel ends with row 15; the buffers follow from row 16.
    std::string below;
    // Four columns are enough, as each sample line is four characters long.
    for (int r = 16; r <= 25; ++r) below += con.rowText(r).substr(0, 4) + "\n";
    EXPECT_EQ(below.substr(0, c.rows.size()), c.rows);
  }
  // Nothing to review: the panel alone.
  st.reviewPrevious = st.reviewCurrent = st.rxBuffer = "";
  // 14 is Up (scan code 72 - 58).
  st.keyCode = 14;
  dispatchKey(n);
  for (int r = 16; r <= 25; ++r) EXPECT_EQ(con.rowText(r), std::string(80, ' ')) << r;
}

TEST_F(Review, BufferQuestionAnswers) {
  struct Case {
    std::string answer;
    float limit;
    std::string limitText;
    bool cleared;
  };
  // Both ends of the range count: 100 and 10000 are taken, 99 and 10001 leave 2000. "500abc" gives
  // the number 500, yet the text keeps the answer as typed. X in either case empties all three
  // texts and leaves the limit alone.
  for (const Case& c :
       {Case{"99", 2000, "2000", false}, Case{"100", 100, "100", false}, Case{"10000", 10000, "10000", false},
        Case{"10001", 2000, "2000", false}, Case{"500abc", 500, "500abc", false},
        Case{"abc", 2000, "2000", false}, Case{"x", 2000, "2000", true}, Case{"X", 2000, "2000", true}}) {
    // Put back for each case, since an accepted answer changes the limit and X empties the
    // buffers.
    st.bufferLimit = 2000;
    st.bufferLimitText = "2000";
    st.reviewPrevious = "p\n";
    st.reviewCurrent = "c\n";
    st.rxBuffer = "r";
    con.type(c.answer + "\r");
    askBuffers(n);
    EXPECT_EQ(st.bufferLimit, c.limit) << c.answer;
    EXPECT_EQ(st.bufferLimitText, c.limitText) << c.answer;
    EXPECT_EQ(st.reviewPrevious + st.reviewCurrent + st.rxBuffer, c.cleared ? "" : "p\nc\nr") << c.answer;
    EXPECT_NE(con.rowText(8).find("Alt-6=Buff[" + c.limitText + "]"), std::string::npos) << c.answer;
  }
  // None of these answers was S, so no save may have happened.
  EXPECT_FALSE(hasFile("0.buf"));
}

TEST_F(Review, SAnswerSavesTheBuffersAndShowsNoPanel) {
  st.reviewPrevious = "prev\n";
  st.reviewCurrent = "cur\n";
  st.rxBuffer = "part";
  // The blanks and the small letter check that the answer is trimmed and matched in any case.
  con.type(" s \r");
  askBuffers(n);
  // Oldest text first, then the unfinished line, closed with CR LF. Saving leaves the current
  // buffer and the limit as they were.
  EXPECT_EQ(readFile("0.buf"), "prev\ncur\npart\r\n");
  EXPECT_EQ(st.bufferLimitText, "2000");
  EXPECT_EQ(st.reviewCurrent, "cur\n");
  const std::string shown =
      "\n\n Nuovi buffers ? (100-10000) - S=salva su 0.buf  X=Azzera ?  s\n\n OK Buffers su 0.buf\n\n";
  EXPECT_EQ(screen().substr(0, shown.size()), shown);
  EXPECT_FALSE(onScreen("F1=Help"));
}

TEST_F(Review, AlarmMatchesInAnyCaseAndBeepsThreeTimes) {
  con.type("cq\r");
  askAlarm(n);
  // The alarm text is stored in upper case, so the received line has to be folded the same way to
  // match.
  EXPECT_EQ(st.alarmText, "CQ");
  EXPECT_EQ(st.alarmOn, 1);
  EXPECT_NE(con.rowText(8).find("Alt-4=Allarme[CQ]"), std::string::npos);
  struct Case {
    std::string line;
    int beeps;
  };
  // The text may stand anywhere in the line, and three hits in one line still give three beeps,
  // not nine. "c q" fails because the blank counts.
  for (const Case& c : {Case{"CQ CQ CQ de I1XYZ", 3}, Case{"cq", 3}, Case{"xx Cq", 3}, Case{"c q", 0}}) {
    // The console adds up its beeps, so each line starts from zero.
    con.beeps = 0;
    st.rxBuffer = c.line;
    onLineReceived(n);
    EXPECT_EQ(con.beeps, c.beeps) << c.line;
  }
  // An empty answer switches it off.
  con.type("\r");
  askAlarm(n);
  EXPECT_EQ(st.alarmOn, 0);
  con.beeps = 0;
  // The very text that rang before, so silence can only come from the alarm being off.
  st.rxBuffer = "CQ";
  onLineReceived(n);
  EXPECT_EQ(con.beeps, 0);
  EXPECT_NE(con.rowText(8).find("Alt-4=Allarme[OFF]"), std::string::npos);
}

TEST_F(Review, ATypedLineJoinsTheReceivedText) {
  con.type("cq test\r");
  st.alarmOn = 1;
  st.alarmText = "TEST";
  // This character starts the line and the queued keys follow it, which gives "?cq test".
  st.keyText = "?";
  handleTypedKey(n);
  // Appended, not assigned: the typed line with its CR LF is already waiting in rxBuffer.
  st.rxBuffer += "answer";
  onLineReceived(n);
  EXPECT_EQ(st.reviewCurrent, "?cq test\r\nanswer\n");
  // "answer" does not contain TEST, so the beeps come from the typed part: the alarm also hears
  // the operator's own text.
  EXPECT_EQ(con.beeps, 3);
}

}  // namespace
}  // namespace nodus::test
