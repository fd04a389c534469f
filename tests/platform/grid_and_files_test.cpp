// The screen grid's output rules and the DOS name mapping.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "fixture.h"
#include "platform/failure.h"

namespace nodus::test {
namespace {

using GridTest = NodusTest;

// The console is addressed by row and column counted from 1, and its state carries on from step to
// step: each expectation depends on the cursor the step before left.
TEST_F(GridTest, WrapsScrollsAndTabsLikeTheDosScreen) {
  con.print(std::string(80, 'x'));
  EXPECT_EQ(con.row(), 1);  // the wrap waits for the next character
  con.print("y");
  EXPECT_EQ(con.row(), 2);
  EXPECT_EQ(con.cell(2, 1).ch, 'y');
  // Row 25 is the bottom, so the CR scrolls the screen by one: "last" moves up to row 24 and
  // "next" takes its place.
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
  // The blanks left by clear take the colour set now (7, 1), not the one of the text they replace
  // (6, 4).
  con.clear();
  EXPECT_EQ(con.cell(1, 1), (Cell{' ', 7, 1}));
}

using DosFilesTest = NodusTest;

TEST_F(DosFilesTest, MatchesNamesWithoutRegardToCase) {
  fs::create_directory(dir / "Tt");
  writeFile("Tt/File.Txt", "abc");
  EXPECT_EQ(files->resolve("c:\\TT\\FILE.TXT"), dir / "Tt" / "File.Txt");
  EXPECT_EQ(files->fileSize("TT\\file.txt"), 3);
  files->changeDir("tt");
  EXPECT_EQ(files->currentDir(), "C:\\Tt");
  EXPECT_EQ(files->resolve("FILE.TXT"), dir / "Tt" / "File.Txt");
  // A name that matches nothing on the disk keeps the case it was typed in, below the current
  // folder.
  EXPECT_EQ(files->resolve("new.txt"), dir / "Tt" / "new.txt");
}

TEST_F(DosFilesTest, NothingOutsideTheMappedFoldersIsReachable) {
  // "out\passwd" has no ".." in it, so only following this link shows that it leads outside.
  fs::create_directory_symlink("/etc", dir / "out");
  for (const char* name : {"..\\x", "\\..\\x", "a:\\x", "out\\passwd", "c:..\\..\\etc"}) {
    EXPECT_FALSE(files->reachable(name)) << name;
    try {
      files->resolve(name);
      ADD_FAILURE() << name;
    } catch (const Failure& f) {
      EXPECT_EQ(f.code, err::pathNotFound);
    }
  }
  // A ".." that does not climb above the mapped folder is allowed: this comes back to plain "x".
  EXPECT_TRUE(files->reachable("sub\\..\\x"));
}

TEST_F(DosFilesTest, ByteAccessNeverShortensAndTextUsesCrLf) {
  writeFile("f", "12345");
  DosFile f;
  f.openByteAccess(dir / "f");
  // Positions count from 1: byte 2 turns "12345" into "1X345", and byte 6, just past the end,
  // makes the file longer.
  f.putByte(2, 'X');
  EXPECT_EQ(f.getByte(5), '5');
  f.putByte(6, '6');
  f.close();
  EXPECT_EQ(readFile("f"), "1X3456");

  f.openWriteText(dir / "t");
  f.writeLine("ab");
  f.writeLine("");
  f.close();
  EXPECT_EQ(readFile("t"), "ab\r\n\r\n");
  f.openReadText(dir / "t");
  EXPECT_EQ(f.readLine(), "ab");
  EXPECT_EQ(f.readLine(), "");
  // An empty line reads as "", so only atEnd tells it from the end of the file.
  EXPECT_TRUE(f.atEnd());
}

TEST(SerialSettingsTest, SpeedComesFromTheSettingsText) {
  EXPECT_EQ(speedFromSettings("com1:9600,n,8,1,cs2500"), 9600);
  // Zero means no speed: an empty field gives it, and so does one with a letter in it, rather than
  // the 96 before the letter.
  EXPECT_EQ(speedFromSettings("com1:,n,8,1"), 0);
  EXPECT_EQ(speedFromSettings("com1:96x0,n,8,1"), 0);
}

}  // namespace
}  // namespace nodus::test
