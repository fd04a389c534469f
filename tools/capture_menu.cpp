// The capture menu (F3 and the BBS upload): ASCII capture, edit file, YAPP
// receive, and the resume of an interrupted YAPP receive.
#include <string>

#include "base/text.h"
#include "core/core.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus {

namespace {

// Empty selects the automatic resume (0); an answer that is not a whole
// number is refused (-1) rather than read as some other count.
int32_t byteCount(const std::string& answer) {
  std::string value = trimBlanks(answer);
  if (value.find_first_not_of("0123456789") != std::string::npos) return -1;
  return readNumber(value);
}

}  // namespace

namespace {

// Steps from the name check on, shared with the BBS upload.
void prepareCapture(Nodus& n) {
  TerminalState& t = n.st;
  if (t.fileName.empty()) {
    endTransfer(n);
    return;
  }
  if (refuseExistingFile(n)) return;
  sendRemoteCommand(n);
  checkCarrier(n);
  if (t.remoteConnected == 1) {
    t.outText = " Ok invia il file ......";
    sendLine(n);
  }
  t.listAfterTransfer = 1;
  showEscHint(n);
  if (t.transferMode == 2 || t.transferMode == 4) {
    n.con.printLine();
    n.transferFile.close();
    t.openFileName = t.fileName;
    n.transferFile.openWriteText(n.files.resolve(t.fileName));
  }
}

}  // namespace

void captureMenu(Nodus& n) {
  TerminalState& t = n.st;
  checkCarrier(n);
  if (t.remoteConnected == 1) {
    t.transferMode = 1;
    prepareCapture(n);
    return;
  }
  n.con.printLine();
  n.con.printLine();
  if (t.autoYapp == 1) {
    t.autoYapp = 0;
    n.con.printLine();
    n.con.printLine("  Disabilito AutoYapp !!");
  }
  std::string answer = upperAscii(askLine(n, "  Cattura o edita - E=Edita  Ret=Ascii  Y=Yapp  R=Resume "));
  t.transferMode = answer == "Y" ? 1 : 2;
  t.resumeRequested = 0;
  if (answer == "R") {
    t.resumeRequested = 1;
    t.transferMode = 1;
    t.resumeOffset = byteCount(askLine(n, "  Resume Manuale - Bytes validi ?  Ret=Resume automatico "));
  }
  t.remoteCommand = askLine(n, "  Comando al BBS ? Ret=Nessuno ");
  if (answer == "E") t.transferMode = 4;
  t.fileName = askLine(n, "  Nome file ? 0=cat" + t.captureNumberText + " Ret=Esce ");
  t.keyText.clear();
  if (t.fileName == "0") {
    t.fileName = "cat" + t.captureNumberText;
    ++t.captureNumber;
    t.captureNumberText = std::to_string(t.captureNumber);
  }
  if (t.resumeRequested == 1) {
    prepareResume(n);
    return;
  }
  prepareCapture(n);
}

void prepareResume(Nodus& n) {
  TerminalState& t = n.st;
  if (t.fileName.empty() || t.resumeOffset < 0) {
    endTransfer(n);
    return;
  }
  openInputFile(n);
  if (t.transferMode == 0) return;
  if (t.resumeOffset == 0) {
    t.resumeOffset = t.fileLength;
    if (t.fileLength > 256) t.resumeOffset = t.fileLength - 256;
  }
  if (t.resumeOffset > t.fileLength || t.fileLength <= 256) {
    endTransfer(n);
    return;
  }
  n.con.printLine("  File " + t.fileName + " Resume dal byte " + numberField(int64_t(t.resumeOffset) + 1) +
                  "su" + numberField(t.fileLength));
  showEscHint(n);
  sendRemoteCommand(n);
  t.resumeReply = buildResumePacket(t.resumeOffset);
}

}  // namespace nodus
