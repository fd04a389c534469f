// Where Alt-5's manual is found, each place in a temporary tree of its own:
// the folder given on the command line, the current folder's copy, the
// installed tree beside the binary, the source tree's doc/ of a binary in
// its build folder, the folder it was configured to be installed into; the
// first that holds it wins.
#include "platform/doc_dir.h"

#include <gtest/gtest.h>

#include <fstream>

#include "helpers.h"

namespace nodus {
namespace {

namespace fs = std::filesystem;
using test::makeTempFolder;

class DocDirsTest : public ::testing::Test {
 protected:
  ~DocDirsTest() override {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  // A folder below the root, with a manual in it when `manual` is true.
  fs::path folder(const std::string& name, bool manual) {
    const fs::path dir = root / name;
    fs::create_directories(dir);
    if (manual) std::ofstream(dir / kManualName) << name << "\r\n";
    return dir;
  }
  // What the manual shown says of itself: the name of its folder.
  static std::string shown(const std::optional<fs::path>& manual) {
    if (!manual) return "none";
    std::ifstream in(*manual);
    std::string first;
    std::getline(in, first);
    return first.substr(0, first.find('\r'));
  }

  fs::path root = makeTempFolder("nodus-docdir");
};

TEST_F(DocDirsTest, TheFirstPlaceThatHoldsTheManualIsShown) {
  struct Case {
    const char* name;
    bool given, current, shipped1, shipped2;
    const char* shown;
  };
  const Case cases[] = {
      {"everywhere", true, true, true, true, "given"},
      {"givenHasNone", false, true, true, true, "current"},
      {"onlyTheCurrentFolder", false, true, false, false, "current"},
      {"onlyShipped", false, false, true, true, "shipped1"},
      {"onlyTheLastShipped", false, false, false, true, "shipped2"},
      {"nowhere", false, false, false, false, "none"},
  };
  for (const Case& c : cases) {
    fs::remove_all(root);
    fs::create_directories(root);
    const DocDirs dirs{folder("given", c.given),
                       {folder("shipped1", c.shipped1), folder("shipped2", c.shipped2)}};
    std::optional<fs::path> current;
    if (c.current) current = folder("current", true) / kManualName;
    EXPECT_EQ(shown(dirs.manual(current)), c.shown) << c.name;
  }
}

TEST_F(DocDirsTest, NoFolderGivenLeavesTheCurrentFolderFirst) {
  const DocDirs dirs{{}, {folder("shipped1", true)}};
  EXPECT_EQ(shown(dirs.manual(folder("current", true) / kManualName)), "current");
  EXPECT_EQ(shown(dirs.manual(std::nullopt)), "shipped1");
}

TEST_F(DocDirsTest, AFolderOfTheManualsNameIsNoManual) {
  fs::create_directories(root / "given" / kManualName);
  const DocDirs dirs{root / "given", {folder("shipped1", true)}};
  EXPECT_EQ(shown(dirs.manual(std::nullopt)), "shipped1");
}

// The shipped places for a binary, each in a tree of its own.
TEST_F(DocDirsTest, TheInstalledTreeBesideTheBinaryComesFirst) {
  const fs::path prefix = root / "opt";
  fs::create_directories(prefix / "bin");
  folder("opt/share/doc/nodus", true);
  const BuildTree build{folder("build", false), folder("src/doc", true)};
  const DocDirs dirs{{}, shippedDocDirs(prefix / "bin" / "nodus", build, folder("usr/doc", true))};
  EXPECT_EQ(shown(dirs.manual(std::nullopt)), "opt/share/doc/nodus");
}

TEST_F(DocDirsTest, ABinaryInItsBuildFolderShowsTheSourceTreesManual) {
  const BuildTree build{folder("build", false), folder("src/doc", true)};
  const fs::path installed = folder("usr/doc", true);
  EXPECT_EQ(
      shown(DocDirs{{}, shippedDocDirs(build.binaryDir / "nodus", build, installed)}.manual(std::nullopt)),
      "src/doc");
  // The same folder through a link is still the build folder.
  fs::create_directory_symlink(build.binaryDir, root / "link");
  EXPECT_EQ(
      shown(DocDirs{{}, shippedDocDirs(root / "link" / "nodus", build, installed)}.manual(std::nullopt)),
      "src/doc");
  // A copy of the binary elsewhere is no build any more.
  fs::create_directories(root / "copy");
  EXPECT_EQ(
      shown(DocDirs{{}, shippedDocDirs(root / "copy" / "nodus", build, installed)}.manual(std::nullopt)),
      "usr/doc");
}

TEST_F(DocDirsTest, TheConfiguredInstallFolderIsTheLastPlace) {
  const BuildTree build{folder("build", false), folder("src/doc", false)};
  fs::create_directories(root / "bin");
  const fs::path installed = folder("usr/doc", true);
  EXPECT_EQ(shown(DocDirs{{}, shippedDocDirs(root / "bin" / "nodus", build, installed)}.manual(std::nullopt)),
            "usr/doc");
  fs::remove(installed / kManualName);
  EXPECT_EQ(shown(DocDirs{{}, shippedDocDirs(root / "bin" / "nodus", build, installed)}.manual(std::nullopt)),
            "none");
}

}  // namespace
}  // namespace nodus
