// The status and help screen: a red panel with the keys, the settings in
// brackets, date and time, the buffer count and the free-memory figures.
#include <cstdio>

#include "base/text.h"
#include "platform/memory.h"
#include "tools/tools.h"

namespace nodus {

namespace {

// Bytes held by every text of the record: what "bas" is measured against.
int64_t textBytes(const TerminalState& t) {
  // clang-format off
  const std::string* const texts[] = {
      &t.NUL, &t.SOH, &t.STX, &t.ETX, &t.EOT, &t.ENQ, &t.ACK, &t.LF, &t.CR, &t.CAN, &t.ESC,
      &t.yappSendInit, &t.titleText, &t.creditsText, &t.baudText, &t.rxChar, &t.rxBuffer,
      &t.keyText, &t.bbsDir, &t.remoteDosKey, &t.voiceText, &t.voiceChars, &t.alarmText,
      &t.reviewCurrent, &t.reviewPrevious, &t.bufferLimitText, &t.typedLine, &t.outText,
      &t.txChar, &t.commandText, &t.fileName, &t.captureNumberText, &t.resumeReply,
      &t.remoteCommand, &t.openFileName, &t.transferLabel, &t.packetType, &t.packetLengthChar,
      &t.packetText, &t.bbsPartialLine, &t.bbsChar, &t.bbsCommand};
  // clang-format on
  int64_t sum = 0;
  // The sum takes each text's length, not its reserved capacity. The list above is kept by hand,
  // so a string added to the record counts only once it is entered there.
  for (const std::string* s : texts) sum += int64_t(s->size());
  return sum;
}

}  // namespace

// Reads the record without changing it, so askBuffers and askAlarm store their answers first and
// then call this to show them in the brackets.
void showStatusScreen(Nodus& n) {
  Console& c = n.con;
  const TerminalState& t = n.st;
  c.clear();
  c.setColor(7, 4);
  c.setBorder(1);
  // On an 80-column screen 1120 blanks paint 14 rows in the panel's colours, and the lines below,
  // blank ones included, fill just those 14. Another row of text needs 80 more blanks.
  c.printLine(std::string(1120, ' '));
  c.locate(1, 1);

  c.printLine();
  c.printLine("   " + t.titleText + t.creditsText);
  c.printLine();
  c.printLine("   F1=Help F2=Dis F3=Cat F4=Inv F5=Voce F6=Ct-c F7=Da F8=BBS F9=TER F10=Dos");
  c.printLine();
  // Only the key's length shows: five characters print as [*****].
  c.printLine("   Alt-1=Chiave-RemoteDos[" +
              (t.remoteDosKey.empty() ? "Nessuna]" : std::string(t.remoteDosKey.size(), '*') + "]") +
              "   Alt-2=Baud[" + t.baudText + "]   Alt-3=Set->Tnc ");
  c.printLine();
  // OFF follows the empty text, not alarmOn, which askAlarm still holds at 0 while this runs.
  c.printLine("   Alt-4=Allarme[" + (t.alarmText.empty() ? "OFF" : t.alarmText) +
              "]  Alt-5=Legge-DOC  Alt-6=Buff[" + t.bufferLimitText + "]  Alt-7=Hex-Dump ");
  c.printLine();
  c.printLine(std::string("   Alt-8=AutoYapp[") + (t.autoYapp == 1 ? "ON" : "OFF") +
              "]  Alt-0=Esce  F8=Dir-del-BBS[" + (t.bbsMode == 0 ? "Nessuna]" : t.bbsDir + "]") +
              "  BBS=" + (t.bbsMode == 1 ? "ON" : "OFF"));
  c.printLine();

  const DateTime now = n.clock.now();
  char date[16];
  // The remainders keep each field to two digits, so 2031 prints as 31 and the date fits its
  // buffer.
  std::snprintf(date, sizeof date, "%02d/%02d/%02d", now.day % 100, now.month % 100, now.year % 100);
  // The same three texts that askBuffers saves with S and empties with X.
  const int64_t buffered = int64_t(t.reviewCurrent.size() + t.reviewPrevious.size() + t.rxBuffer.size());
  c.printLine("   " + std::string(date) + "  -  " + clockText(now) +
              "  -  I tasti cursore rileggono i buffers [" + numberField(buffered) + "ch ]");
  c.printLine();

  // Read once, so that both figures rest on the same value.
  const int64_t general = n.freeMemory();
  c.printLine("   bas =" + numberField(freeTextSpace(textBytes(t), general)) + "   mem =" +
              numberField(general) + (t.voiceOn == 1 ? " Voce Abilitata!!" : "      Voce (F5) Disabilitata"));

  // Below the panel: where the carrier comes from (--carrier).
  c.setColor(7, 1);
  c.setBorder(1);
  // Without a tncMessages object the test stops at the null pointer and the line names DCD.
  const bool fromText = n.tncMessages && n.tncMessages->source() == CarrierSource::text;
  c.printLine(fromText ? "   Portante: testo del TNC (--carrier text)" : "   Portante: DCD");
}

}  // namespace nodus
