// The screen grid's output rules: wrapping, scrolling, tabs and colours.
#include <gtest/gtest.h>

#include "fixture.h"

namespace nodus::test {
namespace {

using GridTest = NodusTest;

TEST_F(GridTest, WrapsScrollsAndTabsLikeTheDosScreen) {
  con.print(std::string(80, 'x'));
  EXPECT_EQ(con.row(), 1);  // the wrap waits for the next character
  con.print("y");
  EXPECT_EQ(con.row(), 2);
  EXPECT_EQ(con.cell(2, 1).ch, 'y');
  con.locate(25, 1);
  con.print("last\rnext");
  EXPECT_EQ(con.rowText(24).substr(0, 4), "last");
  EXPECT_EQ(con.rowText(25).substr(0, 4), "next");
  con.locate(3, 10);
  con.tabTo(6);  // already beyond: column 6 of the next row
  EXPECT_EQ(con.row(), 4);
  EXPECT_EQ(con.col(), 6);
  con.tabTo(15);
  EXPECT_EQ(con.col(), 15);
}

TEST_F(GridTest, CellsKeepTheColoursTheyWerePrintedIn) {
  con.setColor(6, 4);
  con.print("A");
  EXPECT_EQ(con.cell(1, 1), (Cell{'A', 6, 4}));
  con.setColor(7, 1);
  con.clear();
  EXPECT_EQ(con.cell(1, 1), (Cell{' ', 7, 1}));
}

}  // namespace
}  // namespace nodus::test
