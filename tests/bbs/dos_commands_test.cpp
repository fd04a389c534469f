// runDosCommand on a real DOS shell: the shortcuts, the redirection placed
// after the first word, the read-back of "0.0" to a station with its aborts,
// the "*" question, the F10 menu, and the listing after a transfer.
#include <gtest/gtest.h>

#include <cstring>

#include "bbs/bbs.h"
#include "core/core.h"
#include "dos/dos_shell.h"
#include "fixture.h"
#include "helpers.h"
#include "tools/tools.h"

namespace nodus::test {
namespace {

const std::string reset = "echo > 0.0  Comando_Errato!! ";

class DosCommands : public NodusTest {
 protected:
  DosCommands() {
    shell.forward = &real;
    fs::create_directories(dir / "TT");
    writeFile("TT/ALPHA.TXT", "alpha");
    writeFile("LINES.TXT", "L1\r\nL2\r\nL3\r\nL4\r\n");
  }
  // A station connected in BBS mode.
  void connect(int remoteDos) {
    st.bbsMode = 1;
    link.dcdOn = true;
    st.remoteDosActive = remoteDos;
  }
  void run(const std::string& command) {
    st.commandText = command;
    runDosCommand(n);
  }
  std::string row(int r) const {
    std::string s = con.rowText(r);
    return s.erase(s.find_last_not_of(' ') + 1);
  }

  DosShell real{con, *files, nullptr, DocDirs{{}, {NODUS_DOC_DIR}}};
};

TEST_F(DosCommands, ShortcutsAndCapitalsInPlainMode) {
  struct Case {
    const char* typed;
    const char* run;
  };
  const Case cases[] = {
      {"a", "dir A:\\"}, {"B", "dir B:\\"},   {"c", "dir C:\\"},
      {"d", "dir D:\\"}, {"w", "dir/w C:\\"}, {"dir c:\\tt", "DIR C:\\TT"},
      {"ab", "AB"},      {" c", " C"},
  };
  link.dcdOn = false;
  for (const Case& c : cases) {
    shell.commands.clear();
    run(c.typed);
    EXPECT_EQ(shell.commands, std::vector<std::string>{c.run}) << c.typed;
  }
  EXPECT_EQ(link.sent, "");
}

TEST_F(DosCommands, CapturedModePutsTheRedirectionAfterTheFirstWord) {
  struct Case {
    const char* typed;
    const char* run;
  };
  const Case cases[] = {
      {"DIR C:\\TT", "DIR > 0.0 C:\\TT "},
      {"CLS", "CLS > 0.0 "},
      {" dir", " > 0.0 DIR "},
      {"c", "dir > 0.0 C:\\ "},
      {"w", "dir/w > 0.0 C:\\ "},
      {"lha  l  0.lzh ", "LHA > 0.0  L  0.LZH  "},
  };
  for (int remoteDos : {1, 0}) {
    connect(remoteDos);
    for (const Case& c : cases) {
      shell.commands.clear();
      run(c.typed);
      EXPECT_EQ(shell.commands, (std::vector<std::string>{c.run, reset})) << c.typed;
      EXPECT_EQ(st.commandText, reset);
    }
  }
  EXPECT_EQ(readFile("0.0"), "Comando_Errato!! \r\n");
}

TEST_F(DosCommands, AfterF9TheCommandRunsOnTheScreenWithTheStationStillThere) {
  link.dcdOn = true;
  st.bbsMode = 0;
  run("type lines.txt");
  EXPECT_EQ(shell.commands, std::vector<std::string>{"TYPE LINES.TXT"});
  EXPECT_EQ(row(1), "L1");
  EXPECT_EQ(link.sent, "");
  EXPECT_FALSE(hasFile("0.0"));
}

TEST_F(DosCommands, TheStationGetsTheOutputLineByLineAndMayAbort) {
  struct Case {
    const char* name;
    const char* after;  // what has been sent when the station's byte arrives
    const char* byte;
    const char* sent;
  };
  const Case cases[] = {
      {"no byte", nullptr, "", "L1\rL2\rL3\rL4\r"},
      {"Y after two lines", "L1\rL2\r", "Y", "L1\rL2\r\r ** Abort !!\r"},
      {"y at once", "", "y", "\r ** Abort !!\r"},
      {"another byte", "L1\r", "q", "L1\rL2\rL3\rL4\r"},
  };
  for (const Case& c : cases) {
    connect(1);
    link.takeSent();
    bool fed = false;
    link.onWrite = [&](const std::string&) {
      if (c.after && !fed && link.sent == c.after) {
        link.feed(c.byte);
        fed = true;
      }
    };
    if (c.after && std::string(c.after).empty()) {
      link.feed(c.byte);
      fed = true;
    }
    run("type lines.txt");
    EXPECT_EQ(link.sent, c.sent) << c.name;
    EXPECT_EQ(link.bytesWaiting(), 0) << c.name;  // the byte was taken, not left for the BBS
    EXPECT_EQ(readFile("0.0"), "Comando_Errato!! \r\n") << c.name;
  }
}

TEST_F(DosCommands, EscStopsTheListingAfterTheLineReadWithIt) {
  connect(0);
  link.onWrite = [&](const std::string&) {
    if (link.sent == "L1\rL2\r") con.press(st.ESC);
  };
  run("type lines.txt");
  EXPECT_EQ(link.sent, "L1\rL2\rL3\r");
  EXPECT_EQ(row(3), "L3");
  EXPECT_EQ(row(4), "");
}

TEST_F(DosCommands, LinesAreDroppedOnceTheStationHasGone) {
  connect(0);
  link.onWrite = [&](const std::string&) { link.dcdOn = false; };
  run("type lines.txt");
  EXPECT_EQ(link.sent, "L1\r");
  EXPECT_FALSE(onScreen("L2"));
}

TEST_F(DosCommands, AnUnknownCommandReadsBackTheWordsLeftInTheFile) {
  connect(1);
  run("echo hello");
  run("frobnicate");
  run("*");
  EXPECT_EQ(link.sent, "HELLO \rComando_Errato!! \rComando_Errato!! \r");
  EXPECT_TRUE(onScreen("Bad command or file name"));
}

TEST_F(DosCommands, TheStarQuestionDeletesTheCaptureFilesOnlyWhenAnsweredP) {
  struct Case {
    const char* answer;
    bool deletes;
  };
  const Case cases[] = {{"p\r", true}, {"P\r", true}, {"\r", false}, {"x\r", false}, {"pp\r", false}};
  for (const Case& c : cases) {
    for (const char* f : {"cat0", "cat1", "Cat2.txt"}) writeFile(f, "captured");
    writeFile("notes.txt", "kept");
    st.captureNumber = 3;
    st.captureNumberText = "3";
    shell.commands.clear();
    con.clear();
    con.type(c.answer);
    run("*");
    std::string typed(c.answer, std::strlen(c.answer) - 1);
    std::string prompt = " ATTENZIONE !!  p=Cancella Tutti i files Cat*.*  Ret=Esce " + typed;
    EXPECT_EQ(row(1), prompt.erase(prompt.find_last_not_of(' ') + 1));
    for (const char* f : {"cat0", "cat1", "Cat2.txt"}) EXPECT_EQ(hasFile(f), !c.deletes) << c.answer << f;
    EXPECT_TRUE(hasFile("notes.txt"));
    EXPECT_EQ(shell.commands,
              c.deletes ? std::vector<std::string>{"del cat*.*"} : std::vector<std::string>{});
    EXPECT_EQ(st.captureNumber, c.deletes ? 0 : 3);
    EXPECT_EQ(st.captureNumberText, c.deletes ? "0" : "3");
  }
}

TEST_F(DosCommands, TheDosMenuRunsCommandsUntilAnEmptyLine) {
  con.type("a\r\r");
  runDosMenu(n);
  EXPECT_EQ(shell.commands, std::vector<std::string>{"dir A:\\"});
  const std::vector<std::string> expected = {
      "", "", " Dos (a,b,c,d,w,*) ?  Ret=Esce a", "", "Invalid drive specified",
      "", "", " Dos (a,b,c,d,w,*) ?  Ret=Esce",   "", " ** Fine Dos !!"};
  for (size_t r = 0; r < expected.size(); ++r) EXPECT_EQ(row(int(r) + 1), expected[r]) << "row " << r + 1;
}

TEST_F(DosCommands, CdInTheMenuMovesZeroZeroAndTheCaptureFiles) {
  con.type("cd tt\r\r");
  runDosMenu(n);
  EXPECT_EQ(files->currentDir(), "C:\\TT");
  EXPECT_EQ(files->resolve("cat0"), dir / "TT" / "cat0");
  connect(1);
  run("dir");
  EXPECT_TRUE(hasFile("TT/0.0"));
  EXPECT_FALSE(hasFile("0.0"));
  EXPECT_NE(link.sent.find(" Directory of C:\\TT\r"), std::string::npos) << link.sent;
}

TEST_F(DosCommands, AStationsCdReadsBackWhatTheCommandWrote) {
  connect(1);
  run("cd tt");
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(files->currentDir(), "C:\\TT");
  EXPECT_EQ(readFile("TT/0.0"), "Comando_Errato!! \r\n");
}

TEST_F(DosCommands, TheManualGoesToAConnectedStationToo) {
  std::string text = fileBytes(fs::path(NODUS_DOC_DIR) / "nodus.doc");
  ASSERT_GT(text.size(), 1000u);
  connect(0);
  run("type nodus.doc");
  std::string expected;
  for (size_t pos = 0, end; (end = text.find("\r\n", pos)) != std::string::npos; pos = end + 2)
    expected += text.substr(pos, end - pos) + "\r";
  EXPECT_EQ(link.sent, expected);
}

TEST_F(DosCommands, TheListingAfterATransferShowsTheFile) {
  st.openFileName = "C:\\TT\\ALPHA.TXT";
  listTransferFile(n);
  EXPECT_EQ(shell.commands, std::vector<std::string>{"DIR C:\\TT\\ALPHA.TXT"});
  EXPECT_EQ(row(3), " Directory of C:\\TT");
  EXPECT_EQ(row(5).substr(0, 22), "ALPHA    TXT         5");
  EXPECT_EQ(row(6), "        1 file(s)          5 bytes");
  EXPECT_EQ(row(8), "");
  EXPECT_EQ(con.row(), 9);
}

TEST_F(DosCommands, AListedNameWithBlanksStaysOneArgument) {
  // A station's YU name may hold blanks; unquoted, "\\*.*" would list the root.
  fs::create_directories(dir / "TT" / "X ");
  writeFile("TT/X /IN.TXT", "in");
  st.openFileName = "C:\\TT\\X \\*.*";
  listTransferFile(n);
  EXPECT_EQ(shell.commands, std::vector<std::string>{"DIR \"C:\\TT\\X \\*.*\""});
  EXPECT_TRUE(onScreen("IN       TXT"));
  EXPECT_FALSE(onScreen("LINES"));
  EXPECT_EQ(dosArguments("\"A B\" C"), (std::vector<std::string>{"A B", "C"}));
}

}  // namespace
}  // namespace nodus::test
