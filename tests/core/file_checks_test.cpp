// The file-name checks: what counts as an existing file, where the report
// goes, and names that no check can answer.
#include <filesystem>

#include "base/failure.h"
#include "core/core.h"
#include "fixture.h"
#include "helpers.h"
#include "tools/tools.h"

namespace nodus::test {
namespace {

using FileChecks = NodusTest;

// An empty file counts as missing, and the lower-case name finds the upper-case file. The check
// must also leave no trace: no file created, no content changed.
TEST_F(FileChecks, OnlyAFileWithContentIsFound) {
  writeFile("EMPTY.TXT", "");
  writeFile("FULL.TXT", "x");
  struct Case {
    const char* name;
    int found;
  };
  for (auto c : {Case{"MISSING.TXT", 0}, Case{"EMPTY.TXT", 0}, Case{"full.txt", 1}}) {
    st.fileName = c.name;
    fileExists(n);
    EXPECT_EQ(st.fileFound, c.found) << c.name;
  }
  EXPECT_FALSE(hasFile("MISSING.TXT"));
  EXPECT_EQ(readFile("EMPTY.TXT"), "");
  EXPECT_EQ(readFile("FULL.TXT"), "x");
}

TEST_F(FileChecks, ExistingFileIsReportedOnTheScreenInTerminalMode) {
  writeFile("FULL.TXT", "x");
  st.fileName = "FULL.TXT";
  requireNoFile(n);
  EXPECT_EQ(st.fileFound, 1);
  EXPECT_EQ(con.rowText(2).substr(0, 21), "  File Esistente !!! ");
  EXPECT_EQ(link.sent, "");
}

// In BBS mode the report goes to both, the link and the screen; in terminal mode only to the
// screen.
TEST_F(FileChecks, MissingFileIsReportedToAConnectedStation) {
  st.bbsMode = 1;
  st.fileName = "MISSING.TXT";
  requireFile(n);
  EXPECT_EQ(st.fileFound, 0);
  EXPECT_EQ(link.sent, "\r  File Inesistente !!!\r");
  EXPECT_TRUE(onScreen("  File Inesistente !!!"));
}

// The two checks want opposite things, so each gets the name that satisfies it, and the screen
// must stay empty.
TEST_F(FileChecks, PassedChecksReportNothing) {
  writeFile("FULL.TXT", "x");
  st.fileName = "FULL.TXT";
  requireFile(n);
  st.fileName = "NEW.TXT";
  requireNoFile(n);
  EXPECT_EQ(screen(), std::string(24, '\n'));
}

TEST_F(FileChecks, UnusableNamesGoToTheErrorRecovery) {
  // A missing folder, a path that climbs out and an unusable drive give no answer of 0 or 1: the
  // check throws, and the caller must be ready for it.
  for (const char* name : {"NODIR\\FILE.TXT", "..\\..\\etc\\passwd", "Q:\\FILE.TXT"}) {
    st.fileName = name;
    SCOPED_TRACE(name);
    expectFailure(err::pathNotFound, [&] { fileExists(n); });
  }
}

TEST_F(FileChecks, EscHint) {
  showEscHint(n);
  // rfind from position 0 can match only at the start, so this is a test for a prefix.
  EXPECT_EQ(screen().rfind("\n  Esc = Chiude il file ed esce\n\n", 0), 0u) << screen();
}

}  // namespace
}  // namespace nodus::test
