// The YAPP packet layer shared by reception and sending: the packet reader
// with its length rule, and the header and resume packets as built and parsed.
#include <algorithm>

#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"
#include "yapp/yapp.h"

namespace nodus {

void cancelTransfer(Nodus& n) {
  TerminalState& t = n.st;
  abandonTransfer(n, t.CAN + t.NUL);
}

void abandonTransfer(Nodus& n, const std::string& packet) {
  endTransfer(n);
  n.st.outText = packet;
  sendText(n);
  throw TransferAbandoned{};
}

void readPacketHeader(Nodus& n) {
  TerminalState& t = n.st;
  if (!n.link.dcd()) t.transferFailed = 1;
  readLinkByte(n);
  t.packetType = t.rxChar;
  readLinkByte(n);
  t.packetLengthChar = t.rxChar;
  t.packetLength = uint8_t(t.packetLengthChar[0]);
  if (t.packetLength == 0) t.packetLength = t.yappBlockSize;
  // A cancel is no data packet: its reason text may be of any length.
  const bool cancel = t.packetType == t.CAN;
  if (t.bodyToFile == 1 && !cancel && n.firstDataBlock == 0) n.firstDataBlock = t.packetLength;
  // A short block in the middle of a file means the stream is out of step;
  // short is judged against the sender's own first block, so that a sender
  // of smaller blocks throughout is not refused.
  const int32_t shortBelow = n.firstDataBlock > 0 ? std::min(253, n.firstDataBlock) : 253;
  bool middleOfFile = t.bytePosition > 256 && t.fileLength - 256 > t.bytePosition;
  if (middleOfFile && !cancel && t.packetLength < shortBelow) {
    t.transferFailed = 1;
    n.con.printLine();
    n.con.printLine(" *** Errore Yapp !!  Chr$(" + numberText(t.packetLength) + " )");
    n.con.printLine();
  }
  if (t.transferFailed == 1) cancelTransfer(n);
}

void readPacketBody(Nodus& n) {
  TerminalState& t = n.st;
  t.packetText.clear();
  const int32_t count = t.packetLength;
  for (int32_t i = 0; i < count; ++i) {
    readLinkByte(n);
    if (t.bodyToFile != 1) {
      t.packetText += t.rxChar;
    } else if (t.bytePosition < t.fileLength) {
      ++t.bytePosition;
      n.transferFile.putByte(t.bytePosition, uint8_t(t.rxChar[0]));
    } else {
      // The sender overruns its announced size: the excess is dropped, never
      // written, and the reception counts as failed.
      t.transferFailed = 1;
    }
  }
  showProgress(n);
}

bool parseHeaderData(const std::string& data, std::string& name, int32_t& size) {
  size_t nul = data.find('\0');
  if (nul == std::string::npos) return false;
  size_t split = nul;
  if (nul == data.size() - 1) {
    split = data.find(' ');
    if (split == std::string::npos) return false;
  }
  name = data.substr(0, split);
  size = readNumber(std::string_view(data).substr(split + 1));
  return size != 0;
}

std::string buildHeaderPacket(const std::string& name, const std::string& sizeText) {
  // The length byte holds at most 255: name, two NULs and the 8-character size.
  std::string shown = name.substr(0, 245);
  std::string size = sizeText.size() < 8 ? std::string(8 - sizeText.size(), ' ') + sizeText : sizeText;
  std::string packet = "\x01";
  packet += char(shown.size() + 10);
  packet += shown;
  packet += '\0';
  packet += size;
  packet += '\0';
  return packet;
}

std::string buildResumePacket(int32_t offset) {
  std::string number = numberText(offset);
  std::string packet = "\x15";
  packet += char(number.size() + 3);
  packet += 'R';
  packet += '\0';
  packet += number;
  packet += '\0';
  return packet;
}

}  // namespace nodus
