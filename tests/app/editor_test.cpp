// The line editor and the typed-key step around it: what is sent, what joins
// the received text, and how the line looks while it is typed.
#include <gtest/gtest.h>

#include "app/app.h"
#include "core/core.h"
#include "fixture.h"

namespace nodus::test {
namespace {

using Editor = NodusTest;

TEST_F(Editor, TypedLinesAreSentAsWritten) {
  const std::string a71(71, 'a'), a70(70, 'a'), a75(75, 'a');
  const std::string f1 = extendedKey(scan::f1);
  struct Case {
    const char* what;
    int32_t transferMode;
    std::string keys;  // the first key starts the editor
    std::string sent;
    std::string rxAdded;
  };
  const Case cases[] = {
      {"hello", 0, "hello\r", "hello\r", "hello\r\n"},
      {"Enter alone", 0, "\r", "\r", ""},
      {"backspace first", 0, "\b", "\r", "\r\n"},
      {"DEL first", 0, "\x7f", "\r", "\r\n"},
      {"erased completely", 0, "ab\b\b", "\r", "\r\n"},
      {"backspace and DEL inside", 0, "abx\bc\x7f\r", "abc\r", "abc\r\n"},
      {"blank after 71", 0, a71 + " next\r", a71 + "\rnext\r", a71 + "\r\nnext\r\n"},
      {"blank after 70", 0, a70 + " b\r", a70 + " b\r", a70 + " b\r\n"},
      {"no blank", 0, a75 + "\r", a75 + "\r", a75 + "\r\n"},
      {"edit capture Enter", 4, "\rabc\r", "\nabc\r", "\nabc\r\n"},
      {"control characters", 0, "a\x01\tb\r", "a\x01\tb\r", "a\x01\tb\r\n"},
  };
  for (const Case& c : cases) {
    link.takeSent();
    st.rxBuffer.clear();
    st.transferMode = c.transferMode;
    con.type(c.keys);
    // The main loop's passes: one key starts a line, the editor takes the rest.
    while (con.keysLeft()) {
      st.keyText = con.readKey();
      handleTypedKey(n);
    }
    EXPECT_EQ(link.sent, c.sent) << c.what;
    EXPECT_EQ(st.rxBuffer, c.rxAdded) << c.what;
  }
  // Extended keys inside a line are ignored.
  link.takeSent();
  st.transferMode = 0;
  st.keyText = "a";
  con.press(f1);
  con.type("b\r");
  handleTypedKey(n);
  EXPECT_EQ(link.sent, "ab\r");
}

TEST_F(Editor, RedrawsFromTheStartColumnInBrown) {
  con.locate(5, 10);
  st.keyText = "x";
  con.type("yz\b");
  std::string seen;
  clock.onAdvance = [&] {  // the editor waits for the Enter
    if (seen.empty()) seen = con.rowText(5).substr(9, 4);
  };
  con.pressAt(1, "\r");
  handleTypedKey(n);
  EXPECT_EQ(seen, "xy  ");
  EXPECT_EQ(con.cell(5, 10).fg, 6);
  EXPECT_EQ(con.cell(5, 11).fg, 6);
  EXPECT_EQ(con.foreground(), 7);
  EXPECT_EQ(con.row(), 6);
  EXPECT_EQ(con.col(), 1);
  EXPECT_EQ(link.sent, "xy\r");
}

TEST_F(Editor, BbsModeWarnsButStillStartsTheLine) {
  st.bbsMode = 1;
  st.keyText = "h";
  con.type("i\r");
  handleTypedKey(n);
  EXPECT_EQ(link.sent, "hi\r");
  EXPECT_EQ(screen().substr(0, 49), "\n Sei su BBS !! Passa su terminale con F9 !!\n\nhi\n");
}

TEST_F(Editor, ALoneEnterIsRetriedThroughADeviceTimeOut) {
  link.ctsOn = false;
  clock.onAdvance = [&] {
    if (clock.t > 6) link.ctsOn = true;
  };
  st.keyText = "\r";
  handleTypedKey(n);
  EXPECT_EQ(link.sent, "\r");
  EXPECT_GT(link.sentTimes[0], 6);
  EXPECT_EQ(screen(), std::string(24, '\n'));
}

}  // namespace
}  // namespace nodus::test
