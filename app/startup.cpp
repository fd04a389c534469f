// Start-up after the record is filled (link, TNC power check, TNC set-up),
// the speed question, and the orderly exit.
#include "app/app.h"
#include "base/failure.h"
#include "base/text.h"
#include "bbs/bbs.h"
#include "core/core.h"
#include "tools/tools.h"

namespace nodus {

void runProgram(Nodus& n) {
  // The screen set-up of start-up; the record itself is already filled.
  n.con.setColor(7, 1);
  n.con.setBorder(1);
  n.con.clear();
  openLink(n);
  if (!waitForTnc(n)) return;
  initTnc(n);
  n.con.showCursor(true);
  if (n.link.isOpen() && n.link.dcd()) {
    n.con.printLine();
    n.con.printLine("  ATTENZIONE ! il DCD e' ATTIVO: Sei connesso ??");
    n.con.printLine();
  }
  n.con.printLine();
  n.con.printLine("                    Ok Programma in funzione !!");
  n.con.printLine();
  mainLoop(n);
}

void openLink(Nodus& n) {
  TerminalState& t = n.st;
  if (n.link.isOpen()) n.link.close();
  int refused = 0;
  try {
    n.link.open("com1:" + t.baudText + ",n,8,1,cs2500,cd0,ds0,rb10000,tb10000");
  } catch (const Failure& f) {
    refused = f.code;
  }
  showStatusScreen(n);
  if (refused != 0) {
    // The link stays closed: nothing is read from it or written to it until
    // Alt-2 opens it at a speed the port takes.
    n.con.printLine(" *** Porta non aperta a " + t.baudText + " baud (ERRORE" + numberText(refused) +
                    "): collegamento chiuso");
    n.con.printLine(" *** Alt-2 per scegliere un'altra velocita'");
    n.con.printLine();
  }
}

namespace {

// How long a TNC in command mode may take to prompt after a CR, and what
// is read at most while it does.
constexpr double kPromptWait = 1;
constexpr size_t kMostHeld = 4096;

// A CR, and what the TNC sends back read for up to kPromptWait, kept for
// the main loop to show; true once the TNC has prompted.
bool tncPrompts(Nodus& n) {
  TerminalState& t = n.st;
  t.outText = t.CR;
  sendText(n);
  const double end = n.clock.monotonicSeconds() + kPromptWait;
  for (;;) {
    while (n.link.bytesWaiting() > 0 && t.heldFromTnc.size() < kMostHeld)
      t.heldFromTnc += char(n.link.readByte());
    if (t.heldFromTnc.ends_with("cmd:")) return true;
    if (n.clock.monotonicSeconds() >= end || t.heldFromTnc.size() >= kMostHeld) return false;
    idleWait(n, end);
  }
}

}  // namespace

void initTnc(Nodus& n) {
  // With a connection up the commands would go over the air.
  if (!n.link.isOpen() || n.link.dcd()) return;
  TerminalState& t = n.st;
  // A TNC-2 keeps its mode while the program is away: one left in converse
  // or transparent mode (NEWMODE OFF, as it comes, stays there after a
  // disconnect) does not prompt, and would send the set-up as data.
  if (!tncPrompts(n)) escapeToCommandMode(n);
  t.outText = "conm t" + t.CR;
  sendText(n);
  setTncClock(n);
}

bool waitForTnc(Nodus& n) {
  // A TNC that stays off this long may be on a cable without the CTS wire.
  constexpr double kFlowHintAfter = 5;
  const double start = n.clock.monotonicSeconds();
  bool hinted = false;
  while (!n.link.cts()) {
    if (!hinted && n.clock.monotonicSeconds() - start >= kFlowHintAfter) {
      // A TNC in software says itself why it is off (its radio side away).
      const std::string why = n.link.whyNoCts();
      n.con.locate(18, 1);
      n.con.printLine(
          why.empty() ? " Nessun CTS dal TNC: se il cavo non ha il filo del CTS, avvia con --flow n" : why);
      hinted = true;
    }
    n.con.locate(16, 10);
    n.con.printLine("     ****   ACCENDI IL TNC  !!!!!  Tasto Esc=Esce");
    const std::string key = n.con.readKey();
    if (key == n.st.ESC) {
      closeEverything(n);
      n.running = false;
      return false;
    }
    if (key.empty()) idleWait(n, hinted ? WaitSet::kNever : start + kFlowHintAfter);
  }
  return true;
}

void askSpeed(Nodus& n) {
  TerminalState& t = n.st;
  n.con.printLine();
  t.baudText = askLine(n, " Baud ?  Ret=9600  ");
  if (t.baudText.empty()) t.baudText = "9600";
  openLink(n);
}

void confirmExit(Nodus& n) {
  TerminalState& t = n.st;
  n.con.printLine();
  t.commandText = askValue(n, " Sei sicuro di voler uscire dal NODUS ?  S=Si  ");
  if (upperAscii(t.commandText) != "S") return;
  // The exit's own commands run locally: captured for a connected station,
  // the deleted "0.0" could not be read back and the exit would fail.
  t.bbsMode = 0;
  t.remoteDosActive = 0;
  t.commandText = "del 0.0";
  runDosCommand(n);
  t.commandText = "cls";
  runDosCommand(n);
  closeEverything(n);
  n.running = false;
}

void closeEverything(Nodus& n) {
  // A capture whose last bytes cannot be written throws before the link is
  // closed: the error is reported and the program stays up, nothing is lost
  // without a word.
  n.transferFile.close();
  n.link.close();
}

}  // namespace nodus
