// The hex analyser's lines on the grid (the tab rule decides where " =" and
// the codes go), its colours, what it sends, and how it ends.
#include <gtest/gtest.h>

#include "fixture.h"
#include "tools/tools.h"

namespace nodus::test {
namespace {

using HexAnalyser = NodusTest;

// The number of blanks fixes the column: blanks(5) puts the character in column 6, and blanks(6) +
// " =" puts the equals sign in column 8 of a row that shows no character.
std::string blanks(int n) { return std::string(size_t(n), ' '); }

TEST_F(HexAnalyser, EachByteAndKeyGetsItsLine) {
  struct Case {
    const char* name;
    std::string linkBytes;
    std::string key;                // pressed before the closing X
    std::vector<std::string> rows;  // from row 2 on, trailing blanks kept to column 16
  };
  const Case cases[] = {
      {"A from the link", "A", "", {blanks(5) + "A = 65   41"}},
      {"byte 200", "\xc8", "", {blanks(5) + "\xc8 = 200  C8"}},
      {"CR moves the rest to the next row", "\r", "", {blanks(5), blanks(6) + " = 13   D"}},
      {"a burst, one line per byte",
       "\n\x1b",
       "",
       {blanks(5), blanks(6) + " = 10   A", blanks(5) + "\x1b = 27   1B"}},
      {"an extended key",
       "",
       extendedKey(scan::f1),
       {blanks(5) + std::string("\0;", 2), blanks(6) + " = 0    0"}},
  };
  for (const Case& c : cases) {
    // The cases share one console and one link, so the screen and the record of sent bytes are
    // emptied first; the rows and the sent bytes checked below must come from this case alone.
    con.clear();
    link.takeSent();
    link.feed(c.linkBytes);
    if (!c.key.empty()) con.press(c.key);
    con.type("X");
    hexAnalyser(n);
    EXPECT_EQ(con.rowText(1).substr(0, 24), "Analisi chr$ Hex  X=esce") << c.name;
    int r = 2;
    for (const std::string& expected : c.rows) {
      // Two columns beyond the expected text are compared as well, so stray characters right after
      // the codes fail the test. r has already moved on, hence r - 1 in the message.
      std::string row = con.rowText(r++).substr(0, expected.size() + 2);
      EXPECT_EQ(row, expected + "  ") << c.name << " row " << r - 1;
    }
    // The closing X gets its own line before the exit message: 88 is 5 * 16 + 8, hex 58.
    EXPECT_EQ(con.rowText(r).substr(0, 18), blanks(5) + "X = 88   58  ") << c.name;
    EXPECT_EQ(con.rowText(r + 1).substr(0, 17), "  ****   Esco !! ") << c.name;
    // Only keys go out to the link, an extended one as both its bytes; bytes that came from the
    // link are not echoed.
    EXPECT_EQ(link.sent, c.key + "X") << c.name;
  }
}

TEST_F(HexAnalyser, TypedKeysAreBrownAndLinkBytesKeepTheColours) {
  link.feed("A");
  con.type("b");
  // A small x ends the analyser too.
  con.type("x");
  hexAnalyser(n);
  EXPECT_EQ(con.cell(2, 6), (Cell{'A', 7, 1}));
  EXPECT_EQ(con.cell(3, 6), (Cell{'b', 6, 1}));
  EXPECT_EQ(con.cell(3, 15), (Cell{'6', 6, 1}));
  EXPECT_EQ(con.cell(4, 6), (Cell{'x', 6, 1}));
  EXPECT_EQ(con.foreground(), 7);
  EXPECT_EQ(st.keyText, "");
  EXPECT_EQ(st.rxChar, "");
}

TEST_F(HexAnalyser, WithoutCarrierNothingIsSent) {
  link.dcdOn = false;
  con.type("hX");
  hexAnalyser(n);
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(con.rowText(3).substr(0, 18), blanks(5) + "X = 88   58  ");
  EXPECT_EQ(con.cell(3, 6).fg, 6);
  EXPECT_EQ(con.rowText(4).substr(0, 16), "  ****   Esco !!");
}

TEST_F(HexAnalyser, BytesArrivingLaterAreShownWhileItWaits) {
  link.feedAt(5, "Z");
  con.pressAt(10, "X");
  hexAnalyser(n);
  EXPECT_EQ(con.rowText(2).substr(0, 18), blanks(5) + "Z = 90   5A  ");
  EXPECT_EQ(con.rowText(3).substr(0, 18), blanks(5) + "X = 88   58  ");
  // The virtual clock must have reached the key press, which shows that the analyser waited
  // through both idle stretches.
  EXPECT_GE(clock.t, 10);
}

}  // namespace
}  // namespace nodus::test
