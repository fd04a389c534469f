// The key table: its order, and what each of the terminal's own keys does
// (voice, Ctrl-C line, clock, BBS mode, DOS refusal, remote DOS key, AutoYapp,
// the parameter file and the documentation).
#include <gtest/gtest.h>

#include <vector>

#include "app/app.h"
#include "base/text.h"
#include "core/core.h"
#include "fixture.h"

namespace nodus::test {
namespace {

class Keys : public NodusTest {
 protected:
  // gtest builds a new fixture object for each test, so each one starts with dcdOn false.
  Keys() { link.dcdOn = false; }
  // One pass of the main loop for an extended key: dispatch, then typed keys.
  void press(uint8_t scanCode) {
    // Text left from an earlier key would be taken as typed, so handleTypedKey must find only what
    // the dispatched key put there, as F6 does with its Ctrl-C.
    st.keyText.clear();
    // Widened before the subtraction, since codes below 58 go negative. F1 has scan code 59 and
    // gives 1, Up has 72 and gives 14.
    st.keyCode = int32_t(scanCode) - 58;
    dispatchKey(n);
    handleTypedKey(n);
  }
};

// Compares the whole sequence, so a row that is added, dropped or moved fails here, even if each
// key still works alone.
TEST_F(Keys, RowsAreTriedInTheirOrder) {
  std::vector<int32_t> codes;
  for (const KeyRow& row : keyTable()) codes.push_back(row.code);
  // Alt-1 Up Down F6 F2 F3 F4 F5 F1 F7 F8 F9 F10 Alt-2 Alt-3 Alt-0 Alt-7 Alt-8 Alt-5 Alt-4 Alt-6
  EXPECT_EQ(codes, (std::vector<int32_t>{62, 14, 22, 6,  2,  3,  4,  5,  1,  7, 8,
                                         9,  10, 63, 64, 71, 68, 69, 66, 65, 67}));
}

// 11 is just past F10, 70 is the gap between Alt-8 (69) and Alt-0 (71), and -58 is what scan code
// 0 turns into.
TEST_F(Keys, CodesWithoutARowDoNothing) {
  std::vector<int32_t> codes = {0, 11, 70, -58, 200};
  // The PC's other keys, which the terminal now delivers too.
  for (uint8_t scanCode : {scan::left, scan::right, scan::home, scan::end, scan::pgUp, scan::pgDn, scan::ins,
                           scan::del, scan::f11, scan::f12, scan::altF12})
    codes.push_back(keyCodeOf(scanCode));
  // Each modifier's ten function keys have consecutive codes, so the first one plus 0 to 9 covers
  // them.
  for (int i = 0; i < 10; ++i)
    for (uint8_t first : {scan::shiftF1, scan::ctrlF1, scan::altF1})
      codes.push_back(keyCodeOf(uint8_t(first + i)));
  for (uint8_t scanCode = scan::altQ; scanCode <= scan::altM; ++scanCode)
    codes.push_back(keyCodeOf(scanCode));
  for (int32_t code : codes) {
    st.keyCode = code;
    dispatchKey(n);
  }
  // Checked once after all the codes: output from a single one of them would still be there.
  EXPECT_EQ(link.sent, "");
  EXPECT_EQ(screen(), std::string(24, '\n'));
}

TEST_F(Keys, F5SwitchesTheVoiceOnAndOff) {
  press(scan::f1 + 4);
  EXPECT_EQ(st.voiceOn, 1);
  press(scan::f1 + 4);
  EXPECT_EQ(st.voiceOn, 0);
  EXPECT_EQ(screen().substr(0, 44), "\n Voce Abilitata !!\n\n Voce disabilitata !!\n\n");
}

TEST_F(Keys, F6StartsALineWithCtrlC) {
  // Queued before the press, because the line that F6 starts is read up to its Enter within the
  // same pass.
  con.type("d\r");
  press(scan::f1 + 5);
  // The literal is split because a hex escape takes every hex digit that follows: joined, "\x03d"
  // would be the single character 0x3d.
  EXPECT_EQ(link.sent,
            "\x03"
            "d\r");
  EXPECT_EQ(st.rxBuffer,
            "\x03"
            "d\r\n");
  EXPECT_EQ(con.cell(1, 1).ch, 3);
  EXPECT_EQ(con.cell(1, 2).ch, 'd');
}

TEST_F(Keys, F7SendsTheClockCommandAndItsQuery) {
  // Sent as two digits each of year, month, day, hour, minute and second: 93 12 21 10 52 07.
  clock.start = DateTime{1993, 12, 21, 10, 52, 7};
  press(scan::f1 + 6);
  EXPECT_EQ(link.sent, "DA 931221105207\rDA\r");
  EXPECT_EQ(screen(), std::string(24, '\n'));
}

TEST_F(Keys, F8AsksForTheDirectory) {
  struct Case {
    std::string answer;
    int32_t bbsMode;
    std::string bbsDir;
  };
  // An empty answer takes the default, outer blanks are trimmed, and a name without a final
  // backslash is refused. A lone backslash is enough to pass.
  for (const Case& c : {Case{"", 1, "c:\\tt\\"}, Case{"  d:\\bbs\\ ", 1, "d:\\bbs\\"}, Case{"c:\\bbs", 0, ""},
                        Case{"\\", 1, "\\"}}) {
    con.clear();
    // Only the mode is reset between cases. bbsDir still holds "d:\bbs\" when "c:\bbs" is refused,
    // so the empty result shows that a refusal also clears the old folder.
    st.bbsMode = 0;
    con.type(c.answer + "\r");
    press(scan::f1 + 7);
    EXPECT_EQ(st.bbsMode, c.bbsMode) << c.answer;
    EXPECT_EQ(st.bbsDir, c.bbsDir) << c.answer;
    if (c.bbsMode == 1) {
      EXPECT_NE(con.rowText(10).find("F8=Dir-del-BBS[" + c.bbsDir + "]  BBS=ON"), std::string::npos);
    } else {
      EXPECT_TRUE(onScreen(" Dir del NODUS ?  Ret=c:tt\\  " + c.answer +
                           "\n\n Nome non valido !! manca \\ finale !"));
    }
  }
}

TEST_F(Keys, F9LeavesBbsModeAndShowsTheSettings) {
  st.bbsMode = 1;
  st.bbsDir = "c:\\tt\\";
  press(scan::f1 + 8);
  EXPECT_EQ(st.bbsMode, 0);
  EXPECT_NE(con.rowText(10).find("[Nessuna]  BBS=OFF"), std::string::npos);
}

TEST_F(Keys, F10IsRefusedInBbsMode) {
  st.bbsMode = 1;
  // Set directly, without press(), to look at the state right after the dispatch: the refused key
  // must be used up, leaving 0.
  st.keyCode = 10;
  dispatchKey(n);
  EXPECT_EQ(st.keyCode, 0);
  EXPECT_EQ(screen().substr(0, 32), "\n Dos disabilitato nel modo BBS\n");
}

TEST_F(Keys, Alt1SetsOrClearsTheRemoteDosKey) {
  struct Case {
    std::string answer;
    int32_t on;
  };
  for (const Case& c : {Case{"segreto", 1}, Case{"   ", 0}}) {
    // Set again for each case, since both a new key and a blank answer must end an active remote
    // session.
    st.remoteDosActive = 1;
    con.type(c.answer + "\r");
    press(scan::alt1);
    EXPECT_EQ(st.remoteDosOn, c.on);
    EXPECT_EQ(st.remoteDosActive, 0);
    EXPECT_EQ(st.remoteDosKey, c.on ? c.answer : "");
    // The panel shows stars in place of the key, so the secret never appears in this row.
    EXPECT_EQ(con.rowText(6).substr(0, 34),
              c.on ? "   Alt-1=Chiave-RemoteDos[*******]" : "   Alt-1=Chiave-RemoteDos[Nessuna]");
  }
}

TEST_F(Keys, Alt3StartsSendingTheParameterFile) {
  // The file is there before the key is dispatched. Only the start is checked here: the mode and
  // the chosen name.
  writeFile("PARA1", "mycall i1xyz\r\n");
  st.keyCode = 64;
  dispatchKey(n);
  EXPECT_EQ(st.transferMode, 3);
  EXPECT_EQ(st.fileName, "PARA1");
}

TEST_F(Keys, Alt5ShowsTheDocumentation) {
  press(scan::alt1 + 4);
  EXPECT_EQ(screen().substr(0, 14), "\n  Esc=Esce\n\n\n");
  ASSERT_EQ(shell.commands.size(), 1u);
  // Compared in upper case, so the letter case of the command does not matter.
  EXPECT_EQ(upperAscii(shell.commands[0]), "TYPE NODUS.DOC");
}

TEST_F(Keys, Alt8SwitchesAutoYappOncePerPress) {
  press(scan::alt1 + 7);
  EXPECT_EQ(st.autoYapp, 1);
  // The code is used up by the press. If it stayed, a further pass would switch AutoYapp off
  // again.
  EXPECT_EQ(st.keyCode, 0);
  ASSERT_EQ(shell.commands.size(), 1u);
  EXPECT_EQ(upperAscii(shell.commands[0]), "CD");
  EXPECT_TRUE(
      onScreen("\n Cattura AutoYapp Abilitata su Terminale. Nome file Automatico=Nome originale\n\n"
               " Usa F10 CD per cambiare dir. Cattura su dir corrente --->"));
  press(scan::alt1 + 7);
  EXPECT_EQ(st.autoYapp, 0);
  // Still the one command from switching on: switching off does not ask for the current folder.
  EXPECT_EQ(shell.commands.size(), 1u);
  EXPECT_TRUE(onScreen("\n Cattura AutoYapp Disabilitata !!\n"));
}

TEST_F(Keys, EscAloneSendsNothing) {
  st.keyText = st.ESC;
  handleTypedKey(n);
  EXPECT_EQ(st.keyText, "");
  EXPECT_EQ(link.sent, "");
}

}  // namespace
}  // namespace nodus::test
