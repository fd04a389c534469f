// Alt-5 on the real binary, wherever it runs: a copy in a tree of its own
// (PREFIX/bin beside PREFIX/share/doc/nodus, as cmake --install and the .deb
// lay it out) shows that tree's manual, the binary in its build folder the
// source tree's, a nodus.doc in the current folder comes before both, and
// --doc-dir names another folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>

#include "helpers.h"
#include "platform/console/console_curses.h"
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

// Starts the program, lets `prepare` fill its current folder, presses Alt-5
// and returns the screen once `manual` (a regular expression) is on it, or
// the last screen at the deadline; leaves with Alt-0.
std::string manualShown(const std::string& program, const std::vector<std::string>& args,
                        const std::string& manual, const std::function<void(const fs::path&)>& prepare = {}) {
  TmuxTerminal term(80, 25, program, args);
  term.waitFor("DAYTIME [0-9/]+ [0-9:]+\ncmd:");
  if (prepare) prepare(term.dir());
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

// A CP850 text as the terminal shows it, in UTF-8.
std::string utf8FromCp850(const std::string& cp850) {
  std::string out;
  for (char byte : cp850) {
    const char32_t c = unicodeFromCp850(uint8_t(byte));
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xc0 | (c >> 6));
      out += char(0x80 | (c & 0x3f));
    } else {
      out += char(0xe0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3f));
      out += char(0x80 | (c & 0x3f));
    }
  }
  return out;
}

TEST(InstalledE2e, TheBinaryInItsBuildFolderShowsTheSourceTreesManualToItsLastLine) {
  std::string last = fileBytes(fs::path(NODUS_DOC_DIR) / "nodus.doc");
  last.erase(last.find_last_not_of("\r\n\x1a") + 1);
  last.erase(0, last.find_last_of('\n') + 1);
  ASSERT_GT(last.size(), 10u);
  const std::string pattern =
      "\n" + std::regex_replace(utf8FromCp850(last), std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") + " *\n";
  const std::string screen = manualShown(NODUS_BINARY, {}, pattern);
  EXPECT_TRUE(std::regex_search(screen, std::regex(pattern))) << screen;
  EXPECT_FALSE(std::regex_search(screen, std::regex("File not found"))) << screen;
}

TEST(InstalledE2e, ACopyInTheCurrentFolderComesBeforeTheShippedManual) {
  const std::string screen = manualShown(NODUS_BINARY, {}, "MANUALE DELLA STAZIONE", [](const fs::path& dir) {
    std::ofstream(dir / "NODUS.DOC") << "MANUALE DELLA STAZIONE\r\n";
  });
  EXPECT_TRUE(std::regex_search(screen, std::regex("\n  Esc=Esce *\n\nMANUALE DELLA STAZIONE\n"))) << screen;
}

}  // namespace
}  // namespace nodus::test
