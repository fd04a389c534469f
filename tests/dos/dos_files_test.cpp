// The DOS name mapping onto host folders and the DOS file access modes.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "base/failure.h"
#include "fixture.h"
#include "helpers.h"

namespace nodus::test {
namespace {

using DosFilesTest = NodusTest;

TEST_F(DosFilesTest, MatchesNamesWithoutRegardToCase) {
  fs::create_directory(dir / "Tt");
  writeFile("Tt/File.Txt", "abc");
  EXPECT_EQ(files->resolve("c:\\TT\\FILE.TXT"), dir / "Tt" / "File.Txt");
  EXPECT_EQ(files->fileSize("TT\\file.txt"), 3);
  files->changeDir("tt");
  EXPECT_EQ(files->currentDir(), "C:\\Tt");
  EXPECT_EQ(files->resolve("FILE.TXT"), dir / "Tt" / "File.Txt");
  // No file has this name yet, so it keeps the spelling given, while the folder before it keeps
  // the host's.
  EXPECT_EQ(files->resolve("new.txt"), dir / "Tt" / "new.txt");
}

TEST_F(DosFilesTest, NothingOutsideTheMappedFoldersIsReachable) {
  fs::create_directory_symlink("/etc", dir / "out");
  // Three ways out: ".." above the root, a drive that is not mapped, and a symbolic link that
  // leads out of the folder.
  for (const char* name : {"..\\x", "\\..\\x", "a:\\x", "out\\passwd", "c:..\\..\\etc"}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(files->reachable(name));
    expectFailure(err::pathNotFound, [&] { files->resolve(name); });
  }
  // A ".." that stays below the root is allowed.
  EXPECT_TRUE(files->reachable("sub\\..\\x"));
}

TEST_F(DosFilesTest, ByteAccessNeverShortensAndTextUsesCrLf) {
  writeFile("f", "12345");
  DosFile f;
  f.openByteAccess(dir / "f");
  // Positions count from 1: 'X' replaces the second byte, and the rest of "12345" stays.
  f.putByte(2, 'X');
  EXPECT_EQ(f.getByte(5), '5');
  // Position 6 is one past the end, so the file grows by a byte.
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
  // The empty line is read as a line of its own; only after it is the end reached.
  EXPECT_EQ(f.readLine(), "");
  EXPECT_TRUE(f.atEnd());
}

}  // namespace
}  // namespace nodus::test
