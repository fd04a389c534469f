// The status and help screen, cell for cell: the red panel, every row's text
// with the settings in brackets, the date and time, the buffer count and the
// free-memory figures.
#include <gtest/gtest.h>

#include <regex>

#include "base/version.h"
#include "fixture.h"
#include "platform/memory.h"
#include "tools/tools.h"

namespace nodus::test {
namespace {

// Here row() takes at most 80 characters: the padding is an unsigned difference, so a longer text
// would wrap it to a huge count and make the string constructor throw. Text that may be longer has
// to be cut at column 80 first, as the alarm test does.
class StatusScreen : public NodusTest {
 protected:
  // The row as printed: text padded to 80 columns.
  static std::string row(const std::string& text) { return text + std::string(80 - text.size(), ' '); }
  // bas and mem as shown on row 14.
  std::pair<int64_t, int64_t> figures() const {
    std::smatch m;
    // The match results point into this string, so it needs a name and must live until the numbers
    // have been read.
    const std::string r = con.rowText(14);
    EXPECT_TRUE(std::regex_search(r, m, std::regex("^   bas = (\\d+)    mem = (\\d+) ")));
    // A failed EXPECT_TRUE does not leave the function. The pair of -1 keeps std::stoll from
    // throwing on empty groups, and the test then fails on its comparison.
    return m.empty() ? std::pair<int64_t, int64_t>{-1, -1}
                     : std::pair<int64_t, int64_t>{std::stoll(m[1]), std::stoll(m[2])};
  }
};

TEST_F(StatusScreen, FreshStartCellForCell) {
  // Text left from before must be gone once the screen is drawn.
  con.print("old text");
  showStatusScreen(n);
  const std::string expected[] = {
      "",
      "   NODUS v." NODUS_VERSION NODUS_VERSION_LETTER " - YAPP per PC e Compatibili con BBS, LHARC e DOS",
      "",
      "   F1=Help F2=Dis F3=Cat F4=Inv F5=Voce F6=Ct-c F7=Da F8=BBS F9=TER F10=Dos",
      "",
      "   Alt-1=Chiave-RemoteDos[Nessuna]   Alt-2=Baud[9600]   Alt-3=Set->Tnc ",
      "",
      "   Alt-4=Allarme[OFF]  Alt-5=Legge-DOC  Alt-6=Buff[2000]  Alt-7=Hex-Dump ",
      "",
      "   Alt-8=AutoYapp[OFF]  Alt-0=Esce  F8=Dir-del-BBS[Nessuna]  BBS=OFF",
      "",
      "   22/12/26  -  10:52:07  -  I tasti cursore rileggono i buffers [ 0 ch ]",
      "",
  };
  for (int r = 1; r <= 13; ++r) EXPECT_EQ(con.rowText(r), row(expected[r - 1])) << r;
  // The two memory figures differ from run to run, so this row is matched by pattern; regex_match
  // covers the whole row, and the closing " *" takes the padding.
  const std::string r14 = con.rowText(14);
  EXPECT_TRUE(
      std::regex_match(r14, std::regex("   bas = \\d+    mem = \\d+       Voce \\(F5\\) Disabilitata *")))
      << r14;
  // Below the panel, in the normal colours: where the carrier comes from.
  EXPECT_EQ(con.rowText(15), row("   Portante: DCD"));
  for (int r = 16; r <= 25; ++r) EXPECT_EQ(con.rowText(r), std::string(80, ' ')) << r;

  for (int r = 1; r <= 25; ++r)
    for (int c = 1; c <= 80; ++c) {
      EXPECT_EQ(con.cell(r, c).fg, 7);
      // Rows 1 to 14 are the red panel, the rest has the normal background. ASSERT stops at the
      // first wrong cell instead of reporting up to 2000 of them.
      ASSERT_EQ(con.cell(r, c).bg, r <= 14 ? 4 : 1) << r << "," << c;
    }
  EXPECT_EQ(con.row(), 16);
  EXPECT_EQ(con.col(), 1);
  EXPECT_EQ(con.foreground(), 7);
  EXPECT_EQ(con.background(), 1);
  EXPECT_EQ(con.border(), 1);
}

TEST_F(StatusScreen, SaysWhenTheCarrierComesFromTheTncsMessages) {
  TextCarrierLink text(link, clock, CarrierSource::text);
  // This pointer alone changes the carrier row; the object it points to must outlive the drawing
  // of the screen.
  n.tncMessages = &text;
  showStatusScreen(n);
  EXPECT_EQ(con.rowText(15), row("   Portante: testo del TNC (--carrier text)"));
  EXPECT_EQ(con.row(), 16);
}

TEST_F(StatusScreen, ShowsTheSettingsInTheirBrackets) {
  st.bbsMode = 1;
  st.bbsDir = "c:\\tt\\";
  // The key appears as one asterisk per character, five here, and the last check makes sure its
  // text is nowhere on the screen.
  st.remoteDosKey = "abcde";
  st.autoYapp = 1;
  st.voiceOn = 1;
  st.baudText = "1200";
  st.bufferLimitText = "100";
  st.reviewPrevious = "12345\n";
  st.reviewCurrent = "678\n";
  st.rxBuffer = "ab";
  showStatusScreen(n);
  EXPECT_EQ(con.rowText(6), row("   Alt-1=Chiave-RemoteDos[*****]   Alt-2=Baud[1200]   Alt-3=Set->Tnc "));
  EXPECT_EQ(con.rowText(8), row("   Alt-4=Allarme[OFF]  Alt-5=Legge-DOC  Alt-6=Buff[100]  Alt-7=Hex-Dump "));
  EXPECT_EQ(con.rowText(10), row("   Alt-8=AutoYapp[ON]  Alt-0=Esce  F8=Dir-del-BBS[c:\\tt\\]  BBS=ON"));
  // The count adds up both review texts and the receive buffer, line ends included: 6 + 4 + 2 =
  // 12.
  EXPECT_NE(con.rowText(12).find("buffers [ 12 ch ]"), std::string::npos);
  EXPECT_TRUE(
      std::regex_match(con.rowText(14), std::regex("   bas = \\d+    mem = \\d+  Voce Abilitata!! *")));
  EXPECT_FALSE(onScreen("abcde"));
}

TEST_F(StatusScreen, ALongAlarmStringCarriesItsRowOnAndShiftsTheRest) {
  // With 20 characters in place of OFF the row grows from 73 to 90 characters: 80 fill row 8 and
  // the last 10, "=Hex-Dump ", go on to row 9. Everything below moves down by one, so the memory
  // figures land on row 15 and the cursor on row 17.
  st.alarmText = std::string(20, 'Q');
  showStatusScreen(n);
  const std::string row8 =
      "   Alt-4=Allarme[" + st.alarmText + "]  Alt-5=Legge-DOC  Alt-6=Buff[2000]  Alt-7=Hex-Dump ";
  EXPECT_EQ(con.rowText(8), row8.substr(0, 80));
  EXPECT_EQ(con.rowText(9), row(row8.substr(80)));
  EXPECT_EQ(con.rowText(11).substr(0, 18), "   Alt-8=AutoYapp[");
  EXPECT_EQ(con.rowText(13).substr(0, 5), "   22");
  EXPECT_EQ(con.rowText(15).substr(0, 8), "   bas =");
  // Below the panel the printed text keeps its red, the rest of the row not.
  EXPECT_EQ(con.cell(15, 1).bg, 4);
  EXPECT_EQ(con.cell(15, 80).bg, 1);
  EXPECT_EQ(con.row(), 17);
}

TEST_F(StatusScreen, TextRoomFallsByTheBytesTheTextsHoldWithinTheFreeMemory) {
  const int64_t plenty = int64_t(64) << 20;
  // A fixed figure replaces the real free memory, so mem can be compared exactly and is too large
  // to limit bas.
  n.freeMemory = [&] { return plenty; };
  showStatusScreen(n);
  auto [bas, mem] = figures();
  EXPECT_EQ(mem, plenty);
  EXPECT_LT(bas, kTextBudget);
  // The texts held at the start already take a little from the budget, so bas is only bounded
  // here; the exact check is the drop of 5000 after 5000 characters are added.
  EXPECT_GT(bas, kTextBudget - 1000);
  st.reviewCurrent = std::string(5000, 'x');
  showStatusScreen(n);
  EXPECT_EQ(figures(), std::make_pair(bas - 5000, plenty));

  // In a small memory cgroup the free memory bounds the text room.
  n.freeMemory = [] { return int64_t(300000); };
  showStatusScreen(n);
  EXPECT_EQ(figures(), std::make_pair(int64_t(300000), int64_t(300000)));
}

TEST_F(StatusScreen, TextRoomIsTheBudgetLessTheTextsWithinTheGeneralFigure) {
  struct Case {
    int64_t held, general, room;
  };
  // The room is the budget less the bytes held, capped by the general figure and never below 0.
  // With 1000 held and 300 free it is 300; one byte over the budget, or a general figure of -5,
  // gives 0. The figure 1 << 40 is large enough never to be the limit.
  for (const Case& c :
       {Case{0, int64_t(1) << 40, kTextBudget}, Case{1000, int64_t(1) << 40, kTextBudget - 1000},
        Case{1000, 300, 300}, Case{kTextBudget + 1, int64_t(1) << 40, 0}, Case{0, -5, 0}})
    EXPECT_EQ(freeTextSpace(c.held, c.general), c.room) << c.held << " " << c.general;
}

}  // namespace
}  // namespace nodus::test
