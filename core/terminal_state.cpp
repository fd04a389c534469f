// Initial values of the terminal state, as start-up sets them.
#include "core/terminal_state.h"

#include "base/version.h"

namespace nodus {

// Assigns a fresh record first, which drops every buffer and mode of a state in use, then fills in
// the non-empty defaults.
void initTerminalState(TerminalState& t) {
  t = TerminalState{};
  t.voiceChars = " 1234567890ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  t.titleText = "NODUS v." NODUS_VERSION;
  t.yappBlockSize = 256;
  t.captureNumberText = "0";
  t.LF = "\n";
  t.fileName.clear();
  t.SOH = "\x01";
  t.STX = "\x02";
  t.ETX = "\x03";
  t.EOT = "\x04";
  t.ENQ = "\x05";
  t.CAN = "\x18";
  t.ACK = "\x06";
  // Assigning the literal "\0" would leave the string empty; this form holds one zero byte.
  t.NUL = std::string(1, '\0');
  t.bufferLimit = 2000;
  t.bufferLimitText = "2000";
  t.CR = "\r";
  t.ESC = "\x1b";
  t.baudText = "9600";
  // Must follow the assignments of ENQ and SOH, whose bytes it joins.
  t.yappSendInit = t.ENQ + t.SOH;
  t.creditsText = std::string(" - YAPP per PC e Compatibili") + " con BBS, LHARC e DOS";
  t.titleText += NODUS_VERSION_LETTER;
}

}  // namespace nodus
