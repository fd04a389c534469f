// YAPP reception: the loop that waits for the sender's SI, one exchange from
// RR to AT, and AutoYapp's detection of an unannounced send.
#include <algorithm>
#include <filesystem>

#include "base/failure.h"
#include "core/core.h"
#include "yapp/yapp.h"

namespace nodus {

namespace {

// A sender's name also goes into the command line of the listing after the
// reception: a redirection or pipe sign, a quote, or a control byte, would
// change what that command does (a name like ">X" would overwrite X).
bool plainName(const std::string& name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return uint8_t(c) < 32 || c == '<' || c == '>' || c == '|' || c == '"'; });
}

// One turn: the disconnect test, the wait for SI with its exchange, and the
// closing of a failed or finished one; true when the main loop takes over.
bool receiveTurn(Nodus& n) {
  TerminalState& t = n.st;
  testDisconnect(n);
  if (t.linkLost == 1) {
    endTransfer(n);
    return true;
  }
  if (t.transferMode == 0) return true;
  if (t.autoYappActive == 1) {
    receiveFile(n);
  } else {
    readLinkByte(n);
    n.con.print(t.rxChar);
    if (t.rxChar == t.ENQ) {
      readLinkByte(n);
      n.con.print(t.rxChar);
      if (t.rxChar != t.SOH) return false;
      receiveFile(n);
    }
  }
  if (!n.con.readKey().empty()) showKeyboardDisabled(n);
  if (t.transferFailed == 1) {
    t.outText = t.ACK + t.CAN;
    sendText(n);
  }
  if (t.bytePosition > 0 || t.transferFailed == 1) endTransfer(n);
  return t.transferMode == 0;
}

// A resumed file may have held more than the sender's size; once every byte
// has arrived, what lies beyond it is no part of the file.
void cutToSize(Nodus& n) {
  TerminalState& t = n.st;
  fs::path host = n.files.resolve(t.openFileName);
  std::error_code ec;
  const uintmax_t size = fs::file_size(host, ec);
  if (!ec && size > uintmax_t(t.fileLength)) fs::resize_file(host, uintmax_t(t.fileLength), ec);
  if (ec) throwError(ec, host.string());
}

}  // namespace

void yappReceiveLoop(Nodus& n) {
  // Entered after an abandoned transfer too; no watchdog is armed for that.
  if (n.st.transferMode == 1) armWatchdog(n);
  for (;;) {
    try {
      if (receiveTurn(n)) return;
    } catch (const TransferAbandoned&) {
      // The transfer has been ended; the next turn finds transferMode at 0.
    }
  }
}

void receiveFile(Nodus& n) {
  TerminalState& t = n.st;
  t.fileLength = 0;
  t.bytePosition = 0;
  t.outText = t.ACK + t.SOH;
  sendText(n);
  t.bodyToFile = 0;
  for (;;) {
    readPacketHeader(n);
    if (t.packetType != t.ENQ || t.packetLengthChar != t.SOH) break;
    n.con.print(t.packetType + t.packetLengthChar);
  }
  t.listAfterTransfer = 1;
  readPacketBody(n);
  std::string remoteName;
  int32_t size = 0;
  // An unusable header ends the reception before any reply.
  if (!parseHeaderData(t.packetText, remoteName, size)) {
    n.con.clear();
    endTransfer(n);
    return;
  }
  if (t.autoYappActive == 1) {
    t.fileName = remoteName;
    stripPath(n);
    // Cleared first, so that the refusal stays readable; the size is not
    // taken yet, so endTransfer sends nothing to the sender.
    n.con.clear();
    if (!plainName(t.fileName)) {
      endTransfer(n);
      return;
    }
    if (refuseExistingFile(n)) return;
  }
  t.fileLength = size;
  t.transferLabel = "Cattura:";
  t.outText = t.ACK + t.STX;
  if (t.resumeRequested == 1) {
    t.outText = t.resumeReply;
    t.transferLabel = "Resume:";
  }
  sendText(n);
  t.bytePosition = t.resumeOffset;
  t.bodyToFile = 1;
  n.firstDataBlock = 0;
  t.startTime = timeOfDaySeconds(n);
  n.startMonotonic = n.clock.monotonicSeconds();
  t.remoteCommand = remoteName;
  showProgress(n);
  openTransferFile(n);
  if (t.resumeRequested == 1 && t.resumeOffset > t.fileLength) {
    n.con.clear();
    n.con.printLine();
    n.con.printLine(" Resume Errato !!");
    t.transferFailed = 1;
    endTransfer(n);
    return;
  }
  // Tested before each packet, so a resume that already holds the whole file
  // goes straight to the end phase.
  while (t.bytePosition < t.fileLength) {
    readPacketHeader(n);
    // A sender's cancel: the partial file stays for a later resume.
    if (t.packetType == t.CAN) {
      t.transferFailed = 1;
      return;
    }
    readPacketBody(n);
  }
  readLinkByte(n);
  n.transferFile.close();
  cutToSize(n);
  if (t.rxChar != t.ETX || !nextByteIs(n, t.SOH)) {
    t.transferFailed = 1;
    return;
  }
  t.outText = t.ACK + t.ETX;
  sendText(n);
  if (!nextByteIs(n, t.EOT) || !nextByteIs(n, t.SOH)) {
    t.transferFailed = 1;
    return;
  }
  t.outText = t.ACK + t.EOT;
  sendText(n);
}

void detectAutoYapp(Nodus& n) {
  TerminalState& t = n.st;
  checkCarrier(n);
  if (t.noCarrier == 0 && t.rxBuffer.find(t.yappSendInit) != std::string::npos) {
    n.con.printLine();
    n.con.printLine(" In Arrivo file AutoYapp !!");
    n.con.printLine();
    t.transferMode = 1;
    t.autoYappActive = 1;
    t.rxBuffer.clear();
  }
}

void stripPath(Nodus& n) {
  std::string& name = n.st.fileName;
  size_t sep = name.find_last_of(":/\\");
  if (sep != std::string::npos) name.erase(0, sep + 1);
}

}  // namespace nodus
