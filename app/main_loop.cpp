// The main loop with its recovery points.
#include <new>
#include <system_error>
#include <utility>

#include "app/app.h"
#include "base/failure.h"
#include "bbs/bbs.h"
#include "core/core.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus {

namespace {

// Where the next pass begins: at the top with the waiting bytes, bbsPrompt
// after an error reported to a station, or yappReceiveLoop after an abandoned
// transfer.
enum class Resume { top, bbsPrompt, receiveLoop };

// A station that never sends CR must not grow the received line without end:
// a line that reaches this length is handled as if a CR had ended it, so that
// a capture still keeps every byte.
constexpr size_t kMaxReceivedLine = 32768;

// A pass shows at most this many bytes before it looks at the keyboard, so
// that a flood from the link cannot keep F1, Esc or Alt-0 unanswered.
constexpr int kBytesPerPass = 1024;

// The next byte: what the start-up read first, then the link's.
char nextByte(Nodus& n) {
  TerminalState& t = n.st;
  if (t.heldFromTnc.empty()) return char(n.link.readByte());
  const char b = t.heldFromTnc.front();
  t.heldFromTnc.erase(0, 1);
  return b;
}

// The waiting bytes, up to a pass's share, are shown and gathered into
// lines. A closed link (a speed the port refused) is never read. True when
// a byte came.
bool receiveBytes(Nodus& n) {
  TerminalState& t = n.st;
  bool any = false;
  for (int i = 0;
       i < kBytesPerPass && (!t.heldFromTnc.empty() || (n.link.isOpen() && n.link.bytesWaiting() > 0)); ++i) {
    t.rxChar.assign(1, nextByte(n));
    n.con.print(t.rxChar);
    if (t.rxChar == t.CR) onLineReceived(n);
    t.rxBuffer += t.rxChar;
    if (t.rxBuffer.size() >= kMaxReceivedLine) onLineReceived(n);
    any = true;
  }
  return any;
}

// At most one key; an extended key becomes keyCode.
void takeKey(Nodus& n) {
  TerminalState& t = n.st;
  t.keyText = n.con.readKey();
  t.keyCode = 0;
  if (t.keyText.size() == 2 && t.keyText[0] == '\0') {
    t.keyCode = keyCodeOf(uint8_t(t.keyText[1]));
    t.keyText.clear();
  }
}

// A TNC that prints its connect message while DCD stays off this long may
// be on a cable without the DCD wire: the operator is told once.
constexpr double kCarrierHintAfter = 3;

void hintCarrierText(Nodus& n) {
  if (!n.tncMessages || !n.tncMessages->connectWithoutDcd(kCarrierHintAfter)) return;
  if (n.con.col() != 1) n.con.printLine();
  n.con.printLine(" Connesso, ma il DCD resta spento: senza filo del DCD avvia con --carrier text");
}

// One pass of the loop; true when it found something to do.
bool runPass(Nodus& n, Resume from) {
  TerminalState& t = n.st;
  bool busy = false;
  if (from == Resume::bbsPrompt) {
    // The key of the failed pass has been used up; only keys pressed during
    // the dialogue are dispatched below.
    t.keyText.clear();
    t.keyCode = 0;
    bbsPrompt(n);
  } else {
    if (from == Resume::receiveLoop || t.transferMode == 1) {
      yappReceiveLoop(n);
      return true;
    }
    busy = receiveBytes(n);
    hintCarrierText(n);
    if (t.autoYapp == 1) detectAutoYapp(n);
    takeKey(n);
    if (t.bbsMode == 1) {
      checkCarrier(n);
      if (t.noCarrier == 0) bbsPrompt(n);
    }
  }
  busy = busy || t.keyCode != 0 || !t.keyText.empty();
  dispatchKey(n);
  if (!n.running) return true;  // the exit has closed every file and the link
  handleTypedKey(n);
  if (t.transferMode == 3) {
    sendTextFile(n);
    busy = true;
  }
  return busy;
}

}  // namespace

void mainLoop(Nodus& n) {
  Resume from = Resume::top;
  while (n.running) {
    int code = 0;
    try {
      const uint64_t rested = n.rests;
      if (!runPass(n, std::exchange(from, Resume::top)) && n.running && n.rests == rested)
        idleWait(n, n.tncMessages ? n.tncMessages->connectWithoutDcdAt(kCarrierHintAfter) : WaitSet::kNever);
      continue;
    } catch (const Failure& f) {
      code = f.code;
    } catch (const TransferAbandoned&) {
      from = Resume::receiveLoop;
      continue;
    } catch (const std::bad_alloc&) {
      // Library failures that escaped a routine get their number here too.
      code = err::outOfMemory;
    } catch (const std::system_error& e) {
      code = errorNumberFromError(e.code());
    }
    from = onError(n, code) ? Resume::bbsPrompt : Resume::top;
  }
}

}  // namespace nodus
