// The BBS command interpreter: its rules in order, remote DOS mode, the
// fetch and store commands, and hostile names that must stay in the BBS folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/failure.h"
#include "bbs/bbs.h"
#include "dos/dos_shell.h"
#include "fixture.h"

namespace nodus::test {
namespace {

// The three Ctrl-C are built apart from the text because a hex escape takes in every hex digit
// after it: written as one literal, "\x03d" would be the single character 0x3D and the d would be
// lost.
const std::string disconnectBytes = std::string(3, '\x03') + "d\r";
const std::string announcement = " OK Invio con protocollo YAPP  ....\r";
const std::string yappSendInit = "\x05\x01";

// Every line here is interpreted as if a station had typed it to the BBS. The tests set one piece
// of state, interpret a line, then read what it did to the link, the shell, the review buffer and
// the transfer state.
class BbsInterpreter : public NodusTest {
 protected:
  // The key is stored in mixed case while the tests type it in capitals, so a match also shows
  // that case is ignored. remoteDosOn stays 1 throughout; remoteDosActive is the mode that the
  // lines switch and the tests read.
  BbsInterpreter() {
    st.bbsMode = 1;
    st.bbsDir = "C:\\TT\\";
    st.remoteDosOn = 1;
    st.remoteDosKey = "PaSs";
    fs::create_directory(dir / "TT");
    writeFile("0.0", "");  // the recording shell writes no output
    // The file needs content: a file of length zero counts as missing in the existence check, and
    // "YU OLD" would then be accepted instead of refused.
    writeFile("TT/OLD", "kept");
  }
  // The line goes in without its CR. A Failure thrown by a command is not caught here, so a test
  // can expect it from this call.
  BbsNext interpret(const std::string& line) {
    st.bbsCommand = line;
    return interpretBbsCommand(n);
  }
  // A station that answers a YAPP send-init with a byte that is no ACK, so
  // that a fetch shows it started and then ends at once.
  void refuseYapp() {
    // The test looks at the end of everything sent so far, not at the bytes of one write, so it
    // works whether the two bytes leave together or one by one.
    link.onWrite = [&](const std::string&) {
      if (link.sent.ends_with(yappSendInit)) link.feed("N");
    };
  }
};

// One row of the table: the line and the mode it meets, then all that it must cause. An empty
// shellRuns or sent demands that nothing was run or sent.
struct Rule {
  std::string line;
  int32_t dosBefore;
  BbsNext next;
  std::string shellRuns;  // first command line the shell gets, if any
  int32_t dosAfter;
  std::string sent;
  bool handedOn;  // reaches the review buffer
};

// Rows that repeat a line with another dosBefore show which rule wins. "B" with the mode on
// becomes a listing of drive B: and the dialogue goes on; with it off, it disconnects. "X" with
// the mode on leaves the mode and is still handed on.
TEST_F(BbsInterpreter, AppliesTheRulesInOrder) {
  // "PASS" is the one line that answers with the prompt and is not handed on, so the key does not
  // show up in the review buffer; "PASS " with a blank is no key and is handed on like other text.
  const std::vector<Rule> rules = {
      {"", 0, BbsNext::readOn, "", 0, "", false},
      {"\n", 0, BbsNext::readOn, "", 0, "", false},
      {"XCMD:Y", 0, BbsNext::readOn, "", 0, "", false},
      {"ECHO EH?", 1, BbsNext::readOn, "", 1, "", false},
      {"\n\n", 0, BbsNext::prompt, "", 0, "", true},
      {"YD C:X", 0, BbsNext::prompt, "", 0, "", true},
      {"PASS", 0, BbsNext::prompt, "", 1, "", false},
      {"PASS ", 0, BbsNext::prompt, "", 0, "", true},
      {"PASS", 1, BbsNext::prompt, "", 1, "", false},
      {"X", 1, BbsNext::prompt, "", 0, "", true},
      {"X", 0, BbsNext::prompt, "", 0, "", true},
      {"DIR C:\\", 1, BbsNext::prompt, "DIR > 0.0 C:\\ ", 1, "", true},
      {"B", 1, BbsNext::prompt, "dir > 0.0 B:\\ ", 1, "", true},
      {"FORMAT C:", 1, BbsNext::prompt, "", 1, "", true},
      {"FORMAT", 1, BbsNext::prompt, "FORMAT > 0.0 ", 1, "", true},
      {"B", 0, BbsNext::passEnds, "", 0, disconnectBytes, true},
      {"B ", 0, BbsNext::prompt, "", 0, "", true},
      {"YW", 0, BbsNext::passEnds, "DIR > 0.0 C:\\TT ", 0, "", true},
      {"YW *.TXT", 0, BbsNext::passEnds, "DIR > 0.0 C:\\TT\\*.TXT ", 0, "", true},
      {"YW /W", 0, BbsNext::passEnds, "DIR > 0.0 C:\\TT /W ", 0, "", true},
      {"YW *.TXT /W", 0, BbsNext::passEnds, "DIR > 0.0 C:\\TT\\*.TXT /W ", 0, "", true},
      {"YW /P", 0, BbsNext::prompt, "", 0, "", true},  // a switch our DIR does not implement
      {"YWX", 0, BbsNext::prompt, "", 0, "", true},
      {"HELP", 0, BbsNext::prompt, "", 0, "", true},
      {"YD", 0, BbsNext::prompt, "", 0, "", true},
      {"YD ", 0, BbsNext::prompt, "", 0, "", true},
      {"YD NOFILE", 0, BbsNext::prompt, "", 0, "\r  File Inesistente !!!\r", true},
      {"YH", 0, BbsNext::prompt, "", 0, "\r  File Inesistente !!!\r", true},
      {"YU OLD", 0, BbsNext::prompt, "", 0, "\r  File Esistente !!!\r", true},
      {"YU", 0, BbsNext::prompt, "", 0, "", true},
      {"LH A X", 0, BbsNext::prompt, "LHA > 0.0  A  0.LZH C:\\TT\\X ", 0, " Attendi... comprimo il file !\r",
       true},
      {"LH X", 0, BbsNext::prompt, "", 0, " Comando non abilitato\r", true},
      {"LH", 0, BbsNext::prompt, "", 0, "", true},
  };
  for (const Rule& r : rules) {
    SCOPED_TRACE(r.line);
    // What the previous row sent, ran and handed on is dropped first, since the checks below
    // compare whole contents. The files in the folder are not reset and carry over from row to
    // row.
    link.takeSent();
    shell.commands.clear();
    st.reviewCurrent.clear();
    st.remoteDosActive = r.dosBefore;
    EXPECT_EQ(interpret(r.line), r.next);
    EXPECT_EQ(st.remoteDosActive, r.dosAfter);
    EXPECT_EQ(link.sent, r.sent);
    // Only the first command is compared, so a row says nothing of later ones. The empty case is
    // tested first because front() on an empty vector is undefined.
    EXPECT_EQ(shell.commands.empty() ? std::string() : shell.commands.front(), r.shellRuns);
    // Equality, not a search: the line must arrive exactly once and with one line feed added. For
    // "\n\n" the buffer therefore holds three.
    EXPECT_EQ(st.reviewCurrent, r.handedOn ? r.line + "\n" : "");
  }
  // Read after the whole table: the refused "YU OLD" must not have truncated or replaced the file.
  EXPECT_EQ(readFile("TT/OLD"), "kept");
}

TEST_F(BbsInterpreter, TheKeyComparesLettersInAnyCaseAndNothingElse) {
  // A key with a hyphen and a blank lets the near misses below differ in one place each: a blank
  // at the end, another punctuation mark, a character left out.
  st.remoteDosKey = "a-B c";
  interpret("A-B C");
  EXPECT_EQ(st.remoteDosActive, 1);
  for (const char* line : {"A-B C ", "A_B C", "AB C"}) {
    // Set back before each try, because the match above left the mode on, and a line that meets it
    // on falls under other rules than the key.
    st.remoteDosActive = 0;
    interpret(line);
    EXPECT_EQ(st.remoteDosActive, 0) << line;
  }
  st.remoteDosKey = "se:greto";  // the colon rule comes first
  st.remoteDosActive = 0;
  interpret("SE:GRETO");
  EXPECT_EQ(st.remoteDosActive, 0);
  // The buffer still holds the earlier wrong tries, which are handed on, so the check looks for a
  // piece of this line and does not expect an empty buffer.
  EXPECT_EQ(st.reviewCurrent.find("GRETO"), std::string::npos);
}

// "YD  X" has two blanks: the first ends the command, the second belongs to the name, so the file
// is " X". If it were trimmed, no file X would be found and the result would be the prompt with
// "File Inesistente". "YH" takes its archive from outside TT, where 0.lzh is written.
TEST_F(BbsInterpreter, FetchesAFileWhoseNameKeepsItsBlanks) {
  writeFile("TT/ X", "payload");
  writeFile("0.lzh", "archive");
  refuseYapp();
  for (const char* line : {"YD  X", "YH"}) {
    link.takeSent();
    EXPECT_EQ(interpret(line), BbsNext::passEnds) << line;
    EXPECT_TRUE(link.sent.starts_with(announcement)) << line;
    // The send-init proves that the transfer began, and the mode of 0 that it was over again
    // before the interpreter returned.
    EXPECT_NE(link.sent.find(yappSendInit), std::string::npos) << line;
    EXPECT_EQ(st.transferMode, 0) << line;
  }
}

// Storing is only prepared here: the mode stays 1 and both names are set when the interpreter
// returns, but the disk is untouched. A station that never sends its header thus leaves no empty
// file behind.
TEST_F(BbsInterpreter, StoresANewFileOnly) {
  EXPECT_EQ(interpret("YU NEW"), BbsNext::passEnds);
  EXPECT_EQ(st.transferMode, 1);
  EXPECT_EQ(st.fileName, "C:\\TT\\NEW");
  EXPECT_EQ(st.openFileName, "C:\\TT\\NEW");
  EXPECT_NE(link.sent.find(" Ok invia il file ......\r"), std::string::npos);
  EXPECT_FALSE(hasFile("TT/NEW"));  // created once the header arrives
}

TEST_F(BbsInterpreter, SendsTheHelpText) {
  EXPECT_EQ(interpret("?"), BbsNext::prompt);
  // takeSent also empties the link's record, so the answer to "H" can be compared whole with the
  // one to "?".
  std::string help = link.takeSent();
  EXPECT_EQ(interpret("H"), BbsNext::prompt);
  EXPECT_EQ(link.sent, help);
  EXPECT_TRUE(help.starts_with(" B disconnette, H Help,"));
  EXPECT_EQ(std::count(help.begin(), help.end(), '\r'), 5);
}

struct FailingShell final : Shell {
  void run(const std::string&) override { throw Failure(err::diskFull); }
};

// The command ends by an exception and not by a return. The failure has to reach the caller, and
// the mode must read 0 on that path too.
TEST_F(BbsInterpreter, AFailingArchiveCommandLeavesRemoteDosModeOff) {
  FailingShell failing;
  // The recording shell keeps the address of a local object, so commands may run only while that
  // object is in scope.
  shell.forward = &failing;
  EXPECT_THROW(interpret("LH A X"), Failure);
  EXPECT_EQ(st.remoteDosActive, 0);
}

// The station gets the wide listing of the real DIR, of the folder or of a
// pattern in it.
TEST_F(BbsInterpreter, ListsWideWithTheSwitch) {
  // With the real shell behind the recorder, DIR writes a true listing to 0.0, and the text on the
  // link can be checked and not just the command line.
  DosShell real(con, *files);
  shell.forward = &real;
  writeFile("TT/A.TXT", "a");
  writeFile("TT/B.TXT", "b");
  writeFile("TT/C.DAT", "c");
  struct Case {
    std::string line, row;
  };
  // Names stand in columns of 16, five to a row, and the last of a row is not padded: "[.]" takes
  // 13 blanks, "A.TXT" 11. The folder holds six entries, so OLD, written by the fixture, starts a
  // second row. The pattern leaves out C.DAT, OLD and the two dot entries.
  for (const Case& c :
       {Case{"YW /W", "[.]             [..]            A.TXT           B.TXT           C.DAT\rOLD\r"},
        Case{"YW *.TXT /W", "A.TXT           B.TXT\r"}}) {
    link.takeSent();
    EXPECT_EQ(interpret(c.line), BbsNext::passEnds) << c.line;
    EXPECT_NE(link.sent.find(" Directory of C:\\TT\r"), std::string::npos) << link.sent;
    // The CR in front pins the row to the start of a line, so names ahead of it would make the
    // check fail.
    EXPECT_NE(link.sent.find("\r" + c.row), std::string::npos) << c.line << "\n" << link.sent;
  }
}

// The folder gets links that lead out of it, one that stays inside, and a plain subfolder. The
// files outside really exist, so a refusal cannot be mistaken for a missing file.
class BbsHostileNames : public BbsInterpreter {
 protected:
  BbsHostileNames() {
    writeFile("SECRET", "s");
    fs::create_directory(dir / "OUT");
    writeFile("OUT/F", "f");
    fs::create_directory(dir / "TT" / "SUB");
    writeFile("TT/SUB/F.TXT", "inside");
    fs::create_symlink(dir / "SECRET", dir / "TT" / "LINK");
    fs::create_directory_symlink(dir / "OUT", dir / "TT" / "LDIR");
    // The target does not exist, so a plain existence check would call the name free; creating the
    // file through the link would then make NEWFILE outside the folder.
    fs::create_symlink(dir / "NEWFILE", dir / "TT" / "DANGLE");
    fs::create_directory_symlink("/etc", dir / "TT" / "ETC");
    // This link ends inside the folder and must go on working; a rule that refused every link
    // would fail the next test.
    fs::create_directory_symlink(dir / "TT" / "SUB", dir / "TT" / "INLINK");
    fs::create_directory(dir / "TT" / "PACK");  // the archiver would follow its link
    writeFile("TT/PACK/IN", "inside");
    // The name PACK is harmless in itself. Only a look into its tree finds the way out.
    fs::create_directory_symlink(dir / "OUT", dir / "TT" / "PACK" / "OUT");
  }
};

TEST_F(BbsHostileNames, NoneReachesOutsideTheBbsFolder) {
  // The names try parent folders, absolute paths, links, patterns that match links (L* matches
  // LINK and LDIR), redirection and pipe characters, and quotes. Comma, semicolon, equals sign and
  // tab separate parameters in DOS, so what follows them must be checked as a name of its own. The
  // line with the NUL is given its length of 6, as a plain literal would end at the NUL.
  const std::vector<std::string> lines = {"YD ..",
                                          "YD ..\\SECRET",
                                          "YD \\SECRET",
                                          "YD /ETC/PASSWD",
                                          "YD LINK",
                                          "YD LDIR\\F",
                                          "YD ETC\\PASSWD",
                                          "YD A<B",
                                          "YD A>B",
                                          "YD A|B",
                                          std::string("YD A\0B", 6),
                                          "YD SUB\\..\\..\\SECRET",
                                          "YU ..\\NEW",
                                          "YU \\NEW",
                                          "YU DANGLE",
                                          "YU LDIR\\NEW",
                                          "YU SUB\\..\\..\\NEW",
                                          "YU A>NEW",
                                          "YW ..",
                                          "YW X \\",
                                          "YW X ..",
                                          "YW LDIR",
                                          "YW LINK",
                                          "YW L*",
                                          "YW L*\\F",
                                          "YW SUB\\..\\..",
                                          "YW A>B",
                                          "YW SUB/S",
                                          "YW X,\\",
                                          "YW X;..",
                                          "YW X=..",
                                          "YW X\t..",
                                          "YW /W ..\\",
                                          "YW /W \\",
                                          "YW /W LDIR",
                                          "YW *.TXT /W ..",
                                          "YW /W /S",
                                          "YW \"..\"",
                                          "LH A ..",
                                          "LH A X \\",
                                          "LH A X ..",
                                          "LH A X ..\\SECRET",
                                          "LH A A.TXT ..\\X",
                                          "LH A SUB LINK",
                                          "LH A SUB LDIR\\F",
                                          "LH A X /W",
                                          "LH A X \"..\\SECRET\"",
                                          "LH A LINK",
                                          "LH A LDIR",
                                          "LH A L*",
                                          "LH A A|B",
                                          "LH A \\SECRET",
                                          "LH A PACK",
                                          "LH A PACK\\*",
                                          "LH A SUB/S",
                                          "LH L ..\\SECRET",
                                          "LH L X \\"};
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    link.takeSent();
    EXPECT_EQ(interpret(line), BbsNext::prompt);
    // The list is not cleared in this loop: one command run by any line fails this check for all
    // lines after it as well.
    EXPECT_TRUE(shell.commands.empty());
    // YD, YU and YW refuse without a word, unlike "YD NOFILE", which is told that the file is
    // missing. Only LH answers.
    EXPECT_EQ(link.sent, line.starts_with("LH") ? " Comando non abilitato\r" : "");
    EXPECT_EQ(st.transferMode, 0);
  }
  // Where a store would have landed: NEWFILE by way of DANGLE, NEW by way of the parent and root
  // names, OUT/NEW by way of LDIR.
  EXPECT_FALSE(hasFile("NEWFILE"));
  EXPECT_FALSE(hasFile("NEW"));
  EXPECT_FALSE(hasFile("OUT/NEW"));
}

TEST_F(BbsHostileNames, NamesInsideTheFolderStillWork) {
  struct Case {
    std::string line, shellRuns;
  };
  // Each name gets the folder put in front of it, separators become single blanks, and a switch
  // moves to the end: "/W SUB\*.TXT" runs as "C:\TT\SUB\*.TXT /W". In "X,SUB\*" both names are
  // prefixed.
  for (const Case& c : {Case{"YW SUB\\*.TXT", "DIR > 0.0 C:\\TT\\SUB\\*.TXT "},
                        Case{"YW INLINK\\*", "DIR > 0.0 C:\\TT\\INLINK\\* "},
                        Case{"YW /W SUB\\*.TXT", "DIR > 0.0 C:\\TT\\SUB\\*.TXT /W "},
                        Case{"LH A SUB", "LHA > 0.0  A  0.LZH C:\\TT\\SUB "},
                        Case{"LH A X SUB", "LHA > 0.0  A  0.LZH C:\\TT\\X C:\\TT\\SUB "},
                        Case{"LH A X,SUB\\*", "LHA > 0.0  A  0.LZH C:\\TT\\X C:\\TT\\SUB\\* "}}) {
    // front() is read below, so a command left from the case before would be compared in place of
    // this one.
    shell.commands.clear();
    interpret(c.line);
    ASSERT_FALSE(shell.commands.empty()) << c.line;
    EXPECT_EQ(shell.commands.front(), c.shellRuns);
  }
  refuseYapp();
  // The archive cases above have already sent text, and the announcement must be the first thing
  // on the link.
  link.takeSent();
  EXPECT_EQ(interpret("YD SUB\\F.TXT"), BbsNext::passEnds);
  EXPECT_TRUE(link.sent.starts_with(announcement));
}

}  // namespace
}  // namespace nodus::test
