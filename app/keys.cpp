// The key table of the main loop, the handling of typed keys around the line
// editor, and the TNC clock command.
#include <array>
#include <cstdio>

#include "app/app.h"
#include "bbs/bbs.h"
#include "core/core.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus {

namespace {

void toggleVoice(Nodus& n) {
  TerminalState& t = n.st;
  if (t.voiceOn != 1) {
    n.con.newLine();
    n.con.printLine(" Voce Abilitata !!");
    t.voiceOn = 1;
  } else {
    t.voiceOn = 0;
    n.con.newLine();
    n.con.printLine(" Voce disabilitata !!");
  }
}

// The character is only put into keyText, not sent. handleTypedKey runs after dispatchKey in the
// same pass, finds it there and opens the line editor with it as the first character of the line.
void startCtrlC(Nodus& n) {
  TerminalState& t = n.st;
  t.keyText = t.ETX;
}

void enterBbsMode(Nodus& n) {
  TerminalState& t = n.st;
  t.bbsMode = 1;
  t.bbsDir = askValue(n, " Dir del NODUS ?  Ret=c:tt\\  ");
  // The default is filled in before the test below, because back() on an empty string is
  // undefined. An answer such as "c:\tt" without the last backslash switches BBS mode off again
  // and clears the folder.
  if (t.bbsDir.empty()) t.bbsDir = "c:\\tt\\";
  if (t.bbsDir.back() != '\\') {
    t.bbsMode = 0;
    t.bbsDir.clear();
    n.con.printLine();
    n.con.printLine(" Nome non valido !! manca \\ finale !");
    return;
  }
  showStatusScreen(n);
}

void leaveBbsMode(Nodus& n) {
  n.st.bbsMode = 0;
  showStatusScreen(n);
}

void dosMenu(Nodus& n) {
  TerminalState& t = n.st;
  if (t.bbsMode == 1) {
    t.keyCode = 0;
    n.con.printLine();
    n.con.printLine(" Dos disabilitato nel modo BBS");
    return;
  }
  runDosMenu(n);
}

// Both flags drop before the question, so remote DOS is off while the key is being asked. Only a
// non-empty answer turns it on again.
void askRemoteDosKey(Nodus& n) {
  TerminalState& t = n.st;
  t.remoteDosOn = 0;
  t.remoteDosActive = 0;
  t.remoteDosKey = askValue(n, " Chiave RemoteDos ?  Ret=OFF ", Echo::masked);
  showStatusScreen(n);
  if (!t.remoteDosKey.empty()) t.remoteDosOn = 1;
}

// When the port refuses the new speed, askSpeed leaves the link closed and initTnc returns at
// once. It also returns without sending anything while DCD is up.
void changeSpeed(Nodus& n) {
  askSpeed(n);
  initTnc(n);
}

// Nothing is sent from here. At the end of a pass runPass calls sendTextFile when transferMode is
// 3.
void sendParameterFile(Nodus& n) {
  TerminalState& t = n.st;
  t.fileName = "PARA1";
  t.transferMode = 3;
  openSendFile(n);
}

void showDocumentation(Nodus& n) {
  n.con.printLine();
  n.con.printLine("  Esc=Esce ");
  n.con.printLine();
  n.st.commandText = "type nodus.doc";
  runDosCommand(n);
}

void toggleAutoYapp(Nodus& n) {
  TerminalState& t = n.st;
  // keyCode is cleared so that one press never switches twice.
  t.keyCode = 0;
  if (t.autoYapp == 0) {
    t.autoYapp = 1;
    n.con.printLine();
    n.con.printLine(" Cattura AutoYapp Abilitata su Terminale. Nome file Automatico=Nome originale");
    n.con.printLine();
    n.con.print(" Usa F10 CD per cambiare dir. Cattura su dir corrente ---> ");
    // The text before this was printed without a line break, so that what the command prints can
    // follow on the same line.
    t.commandText = "cd";
    runDosCommand(n);
    n.con.printLine();
  } else {
    t.autoYapp = 0;
    n.con.printLine();
    n.con.printLine(" Cattura AutoYapp Disabilitata !!");
    n.con.printLine();
  }
}

// Up and Down show the review buffers below a fresh status screen.
void reviewOnStatusScreen(Nodus& n) {
  showStatusScreen(n);
  showReview(n);
}

// The array size must match the number of rows. A missing row would be filled with code 0 and a
// null action, and dispatchKey would call it on a pass without an extended key, when keyCode is 0.
// The order counts too: an action that changes keyCode can set off a row further down in the same
// pass, but not one above it.
constexpr std::array<KeyRow, 21> kRows{{
    {keyCodeOf(scan::alt1), askRemoteDosKey},
    {keyCodeOf(scan::up), reviewOnStatusScreen},
    {keyCodeOf(scan::down), reviewOnStatusScreen},
    {keyCodeOf(scan::f6), startCtrlC},
    {keyCodeOf(scan::f2), disconnectLink},
    {keyCodeOf(scan::f3), captureMenu},
    {keyCodeOf(scan::f4), yappSend},
    {keyCodeOf(scan::f5), toggleVoice},
    {keyCodeOf(scan::f1), showStatusScreen},
    {keyCodeOf(scan::f7), setTncClock},
    {keyCodeOf(scan::f8), enterBbsMode},
    {keyCodeOf(scan::f9), leaveBbsMode},
    {keyCodeOf(scan::f10), dosMenu},
    {keyCodeOf(scan::alt2), changeSpeed},
    {keyCodeOf(scan::alt3), sendParameterFile},
    {keyCodeOf(scan::alt0), confirmExit},
    {keyCodeOf(scan::alt7), hexAnalyser},
    {keyCodeOf(scan::alt8), toggleAutoYapp},
    {keyCodeOf(scan::alt5), showDocumentation},
    {keyCodeOf(scan::alt4), askAlarm},
    {keyCodeOf(scan::alt6), askBuffers},
}};

}  // namespace

std::span<const KeyRow> keyTable() { return kRows; }

void dispatchKey(Nodus& n) {
  // Each row looks at keyCode as the rows before it left it.
  for (const KeyRow& row : keyTable())
    if (n.st.keyCode == row.code) row.action(n);
}

void handleTypedKey(Nodus& n) {
  TerminalState& t = n.st;
  if (!t.keyText.empty() && t.bbsMode == 1) {
    n.con.printLine();
    n.con.printLine(" Sei su BBS !! Passa su terminale con F9 !!");
    n.con.printLine();
  }
  // After this change the key no longer matches the CR test below, so it goes to the editor as
  // ordinary text instead of being sent at once.
  if (t.transferMode == 4 && t.keyText == t.CR) t.keyText = t.LF;
  if (t.keyText == t.ESC) {
    endTransfer(n);
    t.keyText.clear();
  }
  if (t.keyText == t.CR) {
    n.con.newLine();
    // sendChar has no output pause here, so it writes the CR at once.
    t.txChar = t.CR;
    sendChar(n);
    t.keyText.clear();
  }
  if (!t.keyText.empty()) {
    // A line rubbed out to nothing leaves typedLine empty. The CR is still added and sent.
    editLine(n);
    t.typedLine += t.CR;
    t.outText = t.typedLine;
    sendText(n);
    // typedLine already ends in CR here, so the buffer gets CR LF. The text stays there with the
    // received bytes until the main loop next calls onLineReceived.
    t.rxBuffer += t.typedLine + t.LF;
    n.con.newLine();
  }
}

void setTncClock(Nodus& n) {
  TerminalState& t = n.st;
  DateTime d = n.clock.now();
  char line[32];
  // The remainders keep each field to two digits, so the 15 characters and the closing zero fit
  // the buffer. 5 March 2024, 07:08:09 gives "DA 240305070809".
  std::snprintf(line, sizeof line, "DA %02d%02d%02d%02d%02d%02d", d.year % 100, d.month % 100, d.day % 100,
                d.hour % 100, d.minute % 100, d.second % 100);
  // The second DA has no value; a TNC-2 answers it with its clock, which shows the operator what
  // was set.
  t.outText = line + t.CR + "DA" + t.CR;
  sendText(n);
}

}  // namespace nodus
