// The installed program: a copy of the binary in a tree of its own
// (PREFIX/bin beside PREFIX/share/doc/nodus, as cmake --install and the .deb
// lay it out) shows that tree's manual on Alt-5, wherever the tree is, and
// --doc-dir names another folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "helpers.h"
#include "tmux_terminal.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// A folder that is removed with the test.
struct Tree {
  fs::path root = makeTempFolder("nodus-installed");
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
};

// Starts the program, presses Alt-5 and returns the screen once `manual`
// is on it (or the last screen at the deadline); leaves with Alt-0.
std::string manualShown(const std::string& program, const std::vector<std::string>& args,
                        const std::string& manual) {
  TmuxTerminal term(80, 25, program, args);
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  term.keys("M-5");
  const std::string screen = term.waitFor(manual);
  term.keys("M-0");
  term.waitFor("Sei sicuro di voler uscire dal NODUS \\?  S=Si");
  term.keys("s Enter");
  EXPECT_EQ(term.waitForExit(), 0);
  return screen;
}

TEST(InstalledE2e, Alt5ShowsTheManualInstalledBesideTheBinary) {
  Tree tree;
  fs::create_directories(tree.root / "bin");
  fs::create_directories(tree.root / "share" / "doc" / "nodus");
  fs::copy_file(NODUS_BINARY, tree.root / "bin" / "nodus");
  std::ofstream(tree.root / "share" / "doc" / "nodus" / "nodus.doc") << "MANUALE DEL PACCHETTO\r\n";
  const std::string screen = manualShown((tree.root / "bin" / "nodus").string(), {}, "MANUALE DEL PACCHETTO");
  EXPECT_TRUE(std::regex_search(screen, std::regex("\nMANUALE DEL PACCHETTO\n"))) << screen;
}

TEST(InstalledE2e, DocDirNamesTheManualsFolder) {
  Tree tree;
  std::ofstream(tree.root / "nodus.doc") << "MANUALE ALTROVE\r\n";
  const std::string screen = manualShown(NODUS_BINARY, {"--doc-dir", tree.root.string()}, "MANUALE ALTROVE");
  EXPECT_TRUE(std::regex_search(screen, std::regex("\nMANUALE ALTROVE\n"))) << screen;
}

}  // namespace
}  // namespace nodus::test
