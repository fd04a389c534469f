// YAPP sending: the SI invitations, the handshake with resume, the stream of
// data packets with their poll between packets, and the end exchange.
#include <algorithm>

#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"
#include "yapp/yapp.h"

namespace nodus {

namespace {

// The failure path of the data phase: CN first, so that the receiver stops
// taking bytes as data before the closing texts follow.
[[noreturn]] void failSend(Nodus& n) {
  TerminalState& t = n.st;
  t.outText = t.CAN + t.NUL;
  sendText(n);
  endTransfer(n);
  throw TransferAbandoned{};
}

// Up to six SI, each answered within 18 seconds or repeated; false when the
// send has ended (Esc or no answer).
bool inviteReceiver(Nodus& n) {
  TerminalState& t = n.st;
  for (int attempt = 1; attempt <= 6; ++attempt) {
    n.con.printLine(" flag n." + numberField(attempt));
    t.outText = t.yappSendInit;
    sendText(n);
    const double end = n.clock.monotonicSeconds() + 18;
    while (n.clock.monotonicSeconds() < end) {
      if (n.link.bytesWaiting() > 0) {
        n.con.clear();
        return true;
      }
      if (n.con.readKey() == t.ESC) {
        endTransfer(n);
        return false;
      }
      idleWait(n, end);
    }
  }
  endTransfer(n);
  return false;
}

// Steps from RR to AT; returns with transferFailed set at the first wrong byte.
void exchange(Nodus& n, const std::string& sizeText) {
  TerminalState& t = n.st;
  if (!nextByteIs(n, t.ACK) || !nextByteIs(n, t.SOH)) {
    t.transferFailed = 1;
    return;
  }
  t.outText = buildHeaderPacket(t.fileName, sizeText);
  t.listAfterTransfer = 0;
  sendText(n);
  readPacketHeader(n);
  checkResumeRequest(n);
  if (t.resumeRequested == 0 && (t.packetType != t.ACK || t.packetLengthChar != t.STX)) {
    t.transferFailed = 1;
    return;
  }
  t.bytePosition = t.resumeOffset;
  t.startTime = timeOfDaySeconds(n);
  n.startMonotonic = n.clock.monotonicSeconds();
  // A block of 256 bytes has the length byte 0.
  const char fullLength = char(n.sendBlock % 256);
  for (int32_t i = 0; i < t.fullBlocks; ++i) {
    sendDataBlock(n, fullLength, n.sendBlock);
    if (t.transferFailed == 1) return;
  }
  if (t.transferFailed != 0) return;
  if (t.lastBlockLength > 0) sendDataBlock(n, char(t.lastBlockLength), t.lastBlockLength);
  n.transferFile.close();
  t.outText = t.ETX + t.SOH;
  sendText(n);
  if (!nextByteIs(n, t.ACK) || !nextByteIs(n, t.ETX)) {
    t.transferFailed = 1;
    return;
  }
  t.outText = t.EOT + t.SOH;
  sendText(n);
  showProgress(n);
  if (!nextByteIs(n, t.ACK) || !nextByteIs(n, t.EOT)) t.transferFailed = 1;
}

}  // namespace

void yappSend(Nodus& n) {
  TerminalState& t = n.st;
  testDisconnect(n);
  if (t.linkLost == 1) {
    endTransfer(n);
    return;
  }
  sendMenu(n);
  if (t.transferMode == 3 || t.fileName.empty()) return;
  armWatchdog(n);
  t.transferMode = 1;
  t.fullBlocks = t.fileLength / n.sendBlock;
  t.lastBlockLength = t.fileLength - n.sendBlock * t.fullBlocks;
  t.outText = " OK Invio con protocollo YAPP  ....";
  if (t.bbsMode == 1)
    sendLine(n);
  else
    n.con.printLine(t.outText);
  const std::string sizeText = numberText(t.fileLength);
  if (!inviteReceiver(n)) return;
  t.transferLabel = "Invio:";
  stripPath(n);
  showProgress(n);
  exchange(n, sizeText);
  endTransfer(n);
}

void checkResumeRequest(Nodus& n) {
  TerminalState& t = n.st;
  t.resumeOffset = 0;
  if (t.packetType == "\x15") {
    t.bodyToFile = 0;
    readPacketBody(n);
    // The first two data bytes ("R" and NUL) are not examined.
    t.resumeOffset =
        readNumber(std::string_view(t.packetText).substr(std::min<size_t>(2, t.packetText.size())));
    t.resumeRequested = 1;
    t.fullBlocks = (t.fileLength - t.resumeOffset) / n.sendBlock;
    t.lastBlockLength = t.fileLength - n.sendBlock * t.fullBlocks - t.resumeOffset;
    t.transferLabel = "Resume da" + numberText(int64_t(t.resumeOffset) + 1);
  }
  if (t.resumeOffset > t.fileLength) {
    n.con.clear();
    t.outText = " Resume errato !!";
    sendLine(n);
    t.transferFailed = 1;
    failSend(n);
  }
}

void sendDataBlock(Nodus& n, char lengthByte, int count) {
  TerminalState& t = n.st;
  if (t.transferFailed == 1) failSend(n);
  t.packetLength = count;
  t.txChar = t.STX;
  sendChar(n);
  t.txChar.assign(1, lengthByte);
  sendChar(n);
  for (int i = 0; i < count; ++i) {
    ++t.bytePosition;
    t.txChar.assign(1, char(n.transferFile.getByte(t.bytePosition)));
    sendChar(n);
    checkWatchdog(n);
    if (t.transferMode == 0) throw TransferAbandoned{};
  }
  pollDuringSend(n);
  showProgress(n);
}

void pollDuringSend(Nodus& n) {
  TerminalState& t = n.st;
  // Nothing waiting leaves no byte: an old one must not count as a cancel.
  t.rxChar.clear();
  if (n.link.bytesWaiting() > 0) t.rxChar.assign(1, char(n.link.readByte()));
  std::string key = n.con.readKey();
  if (key == t.ESC || t.rxChar == t.CAN) {
    showAbort(n);
    abortByUser(n);
  }
  if (t.transferMode == 0) throw TransferAbandoned{};
  if (!key.empty()) showKeyboardDisabled(n);
}

}  // namespace nodus
