// What happens to every line received from the link: the alarm, the review
// buffer, an open capture, and the voice read-out.
#include "core/core.h"

namespace nodus {

void onLineReceived(Nodus& n) {
  TerminalState& t = n.st;
  checkAlarm(n);
  addToReview(n);
  t.rxChar.clear();
  if (t.transferMode == 2) n.transferFile.writeLine(t.rxBuffer);
  if (t.voiceOn == 1) {
    t.voiceText = t.rxBuffer;
    speakLine(n);
  }
  t.rxBuffer.clear();
  checkRollover(n);
}

void speakLine(Nodus& n) {
  TerminalState& t = n.st;
  if (t.voiceOn != 1) return;
  // Only letters, digits and blanks reach the command line.
  std::string spoken = t.voiceText;
  for (char& c : spoken)
    if (t.voiceChars.find(c) == std::string::npos) c = ' ';
  if (!spoken.empty() && spoken.size() < 100) {
    t.commandText = "c:\\sbpro\\sbtalker\\read >nul " + spoken + t.LF;
    runShell(n);
  }
  t.voiceText.clear();
}

}  // namespace nodus
