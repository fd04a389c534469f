// Regression cases for what the fuzz targets found in the platform: each test
// replays the hostile input on the real DosFiles and DosShell over a drive
// that has a folder beside it which must stay out of reach.
#include <gtest/gtest.h>

#include <fstream>

#include "base/failure.h"
#include "dos/dos_shell.h"
#include "helpers.h"
#include "test_platform.h"

namespace nodus::test {
namespace {

class HostileLinks : public ::testing::Test {
 protected:
  HostileLinks() : root(makeTempFolder("nodus-links")) {
    fs::create_directories(root / "c" / "TT");
    fs::create_directories(root / "outside");
    std::ofstream(root / "c" / "TT" / "REAL.TXT") << "inside";
    // Links that lead nowhere: one out of the drive, one to a place inside.
    fs::create_symlink("../../outside/created.txt", root / "c" / "TT" / "NEW.TXT");
    fs::create_symlink("LATER.TXT", root / "c" / "TT" / "SOON.TXT");
    fs::create_symlink("REAL.TXT", root / "c" / "TT" / "ALIAS.TXT");
    files = std::make_unique<DosFiles>(std::map<char, fs::path>{{'C', root / "c"}});
  }
  ~HostileLinks() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path root;
  std::unique_ptr<DosFiles> files;
};

TEST_F(HostileLinks, NoNameResolvesThroughALinkThatLeadsNowhere) {
  for (const char* name : {"C:\\TT\\NEW.TXT", "tt\\new.txt", "C:\\TT\\SOON.TXT"}) {
    SCOPED_TRACE(name);
    expectFailure(err::pathNotFound, [&] { files->resolve(name); });
  }
  // A link to a file that is there is an ordinary name.
  EXPECT_EQ(files->resolve("tt\\alias.txt"), root / "c" / "TT" / "ALIAS.TXT");
}

TEST_F(HostileLinks, RedirectionThroughALinkThatLeadsNowhereCreatesNothing) {
  TestClock clock;
  TestConsole con(clock);
  DosShell shell(con, *files);
  try {
    shell.run("echo x > tt\\new.txt");
  } catch (const Failure& f) {
    EXPECT_EQ(f.code, err::pathNotFound);
  }
  EXPECT_FALSE(fs::exists(root / "outside" / "created.txt"));
  EXPECT_TRUE(fs::is_empty(root / "outside"));
}

}  // namespace
}  // namespace nodus::test
