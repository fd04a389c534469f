// NODUS on a TNC-2 as it comes: nodus-tnc with nothing in its memory (echo,
// AUTOLF, XFLOW ON, NEWMODE OFF), served over RFC 2217 on a KISS port that
// takes its frames and answers nothing. The TNC keeps its mode between two
// programs, as a TNC-2 on a cable does: NODUS's set-up still reaches it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "helpers.h"
#include "nodus_menus.h"
#include "served_tnc.h"
#include "tmux_terminal.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// What an earlier program left the TNC in, by the lines it typed.
struct LeftIn {
  const char* name;
  std::vector<std::string> lines;
};
void PrintTo(const LeftIn& l, std::ostream* os) { *os << l.name; }

class Tnc2Defaults : public ::testing::TestWithParam<LeftIn> {
 protected:
  void SetUp() override {
    dir = makeTempFolder("nodus-tnc2-defaults");
    kiss_ = listenOnLoopback(kissPort_);
    tnc = std::make_unique<ServedTnc>("kiss://127.0.0.1:" + std::to_string(kissPort_), "IK0ABC",
                                      "rfc2217://127.0.0.1:0", dir);
    ASSERT_TRUE(has(tnc->program().waitForLog("radio side up", 10), "radio side up")) << tnc->program().log();
  }
  void TearDown() override {
    tnc.reset();
    close(kiss_);
    std::error_code ec;
    fs::remove_all(dir, ec);
  }

  fs::path dir;
  std::unique_ptr<ServedTnc> tnc;

 private:
  int kiss_ = -1;
  int kissPort_ = 0;
};

TEST_P(Tnc2Defaults, NodusSetsUpATncLeftOutOfCommandModeAndIsAnswered) {
  {
    TcpClient earlier(tnc->port());
    ASSERT_TRUE(earlier.connected());
    for (const std::string& line : GetParam().lines) earlier.say(line);
    // Its last line taken before it goes: the TNC answers it, or says
    // nothing once out of command mode.
    earlier.readUntil("(CONMODE was|cmd:)[^\n]*$", 2);
  }
  ASSERT_TRUE(has(tnc->program().waitForLog("client out", 10), "client out")) << tnc->program().log();

  TmuxTerminal term(80, 25, NODUS_BINARY, {"--device", "rfc2217://127.0.0.1:" + std::to_string(tnc->port())});
  // AUTOLF ON: each line of the TNC's is followed by an empty one.
  std::string s = term.waitFor("DAYTIME [0-9/]+ [0-9:]+\n+cmd:");
  ASSERT_TRUE(has(s, "cmd:conm t\n+CONMODE was (CONVERS|TRANS)\n")) << s << tnc->program().log();
  term.typeLine("mycall");
  // ECHO ON: the TNC's echo of the line below NODUS's own.
  s = term.waitFor("MYCALL +IK0ABC");
  EXPECT_TRUE(has(s, "\ncmd:mycall\n+mycall\n+MYCALL +IK0ABC\n")) << s;
}

INSTANTIATE_TEST_SUITE_P(Mode, Tnc2Defaults,
                         ::testing::Values(LeftIn{"Converse", {"k"}}, LeftIn{"Transparent", {"conm t", "t"}}),
                         [](const ::testing::TestParamInfo<LeftIn>& i) { return std::string(i.param.name); });

}  // namespace
}  // namespace nodus::test
