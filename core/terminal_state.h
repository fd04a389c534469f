// TerminalState: the one record of program-wide state, from start-up to exit.
// Texts hold code-page-850 bytes; integers are 32-bit; reals single precision.
#pragma once
#include <cstdint>
#include <string>

namespace nodus {

struct TerminalState {
  // Control characters, one byte each, set at start-up.
  std::string NUL, SOH, STX, ETX, EOT, ENQ, ACK, LF, CR, CAN, ESC;
  std::string yappSendInit;  // ENQ SOH

  // Terminal core.
  std::string titleText;
  std::string creditsText;
  std::string baudText;
  int32_t transferMode = 0;  // 0 none, 1 YAPP, 2 ASCII capture, 3 ASCII send, 4 edit file
  std::string rxChar;
  std::string rxBuffer;
  std::string heldFromTnc;  // read by the TNC set-up, shown by the main loop first
  std::string keyText;
  int32_t keyCode = 0;
  int32_t bbsMode = 0;
  std::string bbsDir;
  int32_t noCarrier = 0;  // 128 carrier off, 0 on
  int32_t remoteConnected = 0;
  int32_t linkLost = 0;
  int32_t remoteDosOn = 0;
  std::string remoteDosKey;
  int32_t remoteDosActive = 0;
  int32_t autoYapp = 0;
  int32_t voiceOn = 0;
  std::string voiceText;
  std::string voiceChars;
  float alarmOn = 0;
  std::string alarmText;
  std::string reviewCurrent;
  std::string reviewPrevious;
  float bufferLimit = 0;
  std::string bufferLimitText;
  std::string typedLine;
  std::string outText;
  std::string txChar;
  std::string commandText;
  std::string fileName;
  int32_t yappBlockSize = 0;
  std::string captureNumberText;
  int32_t captureNumber = 0;
  int32_t fileFound = 0;

  // Transfers.
  int32_t autoYappActive = 0;
  int32_t transferFailed = 0;
  int32_t bytePosition = 0;
  int32_t fileLength = 0;
  int32_t listAfterTransfer = 0;
  int32_t resumeRequested = 0;
  std::string resumeReply;
  int32_t resumeOffset = 0;
  std::string remoteCommand;
  std::string openFileName;
  std::string transferLabel;
  std::string packetType;
  std::string packetLengthChar;
  int32_t packetLength = 0;
  std::string packetText;
  int32_t bodyToFile = 0;
  float startTime = 0;
  float panelDrawn = 0;
  int32_t previousBaud = 0;
  int32_t fullBlocks = 0;
  int32_t lastBlockLength = 0;

  // BBS line reader.
  std::string bbsPartialLine;
  std::string bbsChar;
  std::string bbsCommand;
};

// What start-up sets first: the control characters and every initial value.
void initTerminalState(TerminalState& t);

}  // namespace nodus
