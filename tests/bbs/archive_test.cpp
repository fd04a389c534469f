// The archive commands (the command lines they build, their messages and the
// refusals), the help text, and a station that packs files and fetches them
// with YAPP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "base/text.h"
#include "bbs/bbs.h"
#include "dos/dos_shell.h"
#include "fixture.h"
#include "helpers.h"
#include "yapp_peer.h"

namespace nodus::test {
namespace {

class BbsArchive : public NodusTest {
 protected:
  BbsArchive() {
    st.bbsMode = 1;
    st.bbsDir = "C:\\TT\\";
    fs::create_directory(dir / "TT");
  }
};

TEST_F(BbsArchive, BuildsTheCommandLineOfEachForm) {
  struct Case {
    std::string line;
    bool accepted;
    std::string commandText, sent;
  };
  const std::vector<Case> cases = {
      {"LH A X", true, "lha  A  0.lzh C:\\TT\\X", " Attendi... comprimo il file !\r"},
      {"LH A SUB\\*.TXT", true, "lha  A  0.lzh C:\\TT\\SUB\\*.TXT", " Attendi... comprimo il file !\r"},
      {"LH A A.TXT B.TXT", true, "lha  A  0.lzh C:\\TT\\A.TXT C:\\TT\\B.TXT",
       " Attendi... comprimo il file !\r"},
      {"LH D", true, "del 0.lzh", " Ok archivio .lzh cancellato\r"},
      {"LH L", true, "lha  L 0.lzh ", ""},
      {"LH L OLD.LZH", true, "lha  L C:\\TT\\OLD.LZH", ""},
      {"LH A", false, "", " Comando non abilitato\r"},
      {"LH A ", false, "", " Comando non abilitato\r"},
      {"LH AX", false, "", " Comando non abilitato\r"},
      {"LH A  ", false, "", " Comando non abilitato\r"},
      {"LH A A.TXT ..\\X", false, "", " Comando non abilitato\r"},
      {"LH L A.LZH B.LZH", false, "", " Comando non abilitato\r"},
      {"LH D ", false, "", " Comando non abilitato\r"},
      {"LH L ", false, "", " Comando non abilitato\r"},
      {"LH X", false, "", " Comando non abilitato\r"},
      {"LH X NAME", false, "", " Comando non abilitato\r"},
      {"LH ", false, "", " Comando non abilitato\r"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    link.takeSent();
    st.bbsCommand = c.line;
    st.commandText = "lha " + c.line.substr(2, 3) + " 0.lzh ";
    st.remoteDosActive = 0;
    EXPECT_EQ(buildArchiveCommand(n), c.accepted);
    if (c.accepted) {
      EXPECT_EQ(st.commandText, c.commandText);
    }
    EXPECT_EQ(link.sent, c.sent);
    EXPECT_EQ(st.remoteDosActive, 0);
  }
}

TEST_F(BbsArchive, SendsTheFiveHelpLines) {
  sendBbsHelp(n);
  EXPECT_EQ(link.sent,
            " B disconnette, H Help,  YD FILE Preleva,  YU FILE Cattura,  YW Lista \r"
            " LH serve per compattare piu' files o DIRs e prelevarli in unica volta:\r"
            " Usa  LH A FILE  poi  LH L   Preleva archivio con  YH  Cancella con  LH D\r"
            " Puoi listare tutti gli archivi .lzh con LH L NOMEFILE - Il Resume e' attivo.\r"
            " I comandi Remoti DOS (Con Chiave) sono disponibili se abilitati dal SySop\r");
  EXPECT_TRUE(onScreen(" I comandi Remoti DOS (Con Chiave) sono disponibili se abilitati dal SySop"));
}

std::string listArchive(const fs::path& archive) {
  return commandOutput("lhasa l '" + archive.string() + "'");
}

// One LH A with two names packs both, as the independent reader lists them;
// with one name outside the BBS folder nothing is packed.
TEST_F(BbsArchive, OneCommandPacksEveryNameGiven) {
  DosShell real(con, *files);
  shell.forward = &real;
  writeFile("TT/A.TXT", "first\r\n");
  writeFile("TT/B.TXT", "second\r\n");
  writeFile("X", "outside");

  st.bbsCommand = "LH A A.TXT ..\\X";
  EXPECT_EQ(interpretBbsCommand(n), BbsNext::prompt);
  EXPECT_NE(link.takeSent().find(" Comando non abilitato\r"), std::string::npos);
  EXPECT_FALSE(hasFile("0.lzh"));

  st.bbsCommand = "LH A A.TXT B.TXT";
  EXPECT_EQ(interpretBbsCommand(n), BbsNext::prompt);
  EXPECT_EQ(st.remoteDosActive, 0);
  ASSERT_TRUE(hasFile("0.lzh")) << link.sent;
  const std::string contents = upperAscii(listArchive(files->resolve("0.lzh")));
  EXPECT_NE(contents.find("A.TXT"), std::string::npos) << contents;
  EXPECT_NE(contents.find("B.TXT"), std::string::npos) << contents;
  EXPECT_EQ(contents.find("TT"), std::string::npos) << contents;  // stored without the host's folder
  EXPECT_NE(contents.find(" 2 FILES"), std::string::npos) << contents;
}

TEST_F(BbsArchive, AStationPacksTwoFilesListsThemAndFetchesTheArchive) {
  DosShell real(con, *files);
  shell.forward = &real;
  writeFile("TT/ALPHA.TXT", std::string(700, 'a'));
  writeFile("TT/BETA.TXT", "second file\r\n");
  clock.limit = 3600;

  const std::string promptEnd = "(B,H,LH,YH,YD,YU,YW) ? >\r";
  const std::vector<std::string> script = {"lh a alpha.txt", "LH A BETA.TXT", "lh l", "yh"};
  size_t next = 0;
  std::vector<size_t> promptAt;  // where each prompt ends in what was sent
  YappReceiver station(link);
  auto stationWrite = link.onWrite;
  link.onWrite = [&, stationWrite](const std::string& bytes) {
    stationWrite(bytes);
    if (link.sent.ends_with(promptEnd)) {
      promptAt.push_back(link.sent.size());
      if (next < script.size()) link.feed(script[next++] + "\r");
    }
  };
  bbsPrompt(n);

  ASSERT_EQ(promptAt.size(), 4u);
  std::string listing = link.sent.substr(promptAt[2], promptAt[3] - promptAt[2]);
  EXPECT_NE(listing.find("ALPHA.TXT"), std::string::npos) << listing;
  EXPECT_NE(listing.find("BETA.TXT"), std::string::npos) << listing;
  EXPECT_GT(std::count(listing.begin(), listing.end(), '\r'), 2) << listing;

  ASSERT_TRUE(station.end);
  EXPECT_EQ(station.headerData.substr(0, 6), std::string("0.lzh\0", 6));
  EXPECT_EQ(station.data, readFile(files->resolve("0.lzh").filename()));
  writeFile("fetched.lzh", station.data);
  std::string contents = upperAscii(listArchive(dir / "fetched.lzh"));  // it shows DOS names in small letters
  EXPECT_NE(contents.find("ALPHA.TXT"), std::string::npos) << contents;
  EXPECT_NE(contents.find("BETA.TXT"), std::string::npos) << contents;
}

}  // namespace
}  // namespace nodus::test
