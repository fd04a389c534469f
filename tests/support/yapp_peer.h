// A scripted YAPP station for the tests: a sender that offers a file to NODUS
// and a receiver that takes one from it, both answering through TestLink.
#pragma once
#include <string>
#include <vector>

#include "test_platform.h"

namespace nodus::test {

// Packets as a remote station builds them, written out here independently of
// the product code so that the tests check its bytes against the protocol.
std::string dataPacket(const std::string& bytes);   // STX, length byte (256 as 0), data
std::string headerPacket(const std::string& data);  // SOH, length byte, data
// The padded header data of a name and a size.
std::string paddedHeader(const std::string& name, long size);
// Test content: position-dependent bytes, every value 0..255 occurring.
std::string sampleBytes(size_t size);

// Sends `content` to NODUS once NODUS has answered its SI.
class YappSender {
 public:
  YappSender(TestLink& link, TestClock& clock);
  // Feeds the opening SI.
  void start();

  std::string name = "DATA.BIN";
  std::string content;
  // Header data; empty means paddedHeader(name, content.size()).
  std::string header;
  size_t blockSize = 256;
  // The sizes of the first data blocks of the exchange, before blockSize
  // takes over.
  std::vector<size_t> blocks;
  // Further SIs sent after RR, before the header.
  int repeatedSi = 0;
  // Seconds between data packets (0: all at once).
  double gap = 0;
  // What follows the last data packet, and the answer to AF.
  std::string endOfFile = "\x03\x01";
  std::string endOfTransfer = "\x04\x01";

  std::string heard;          // every byte NODUS sent
  long resumedFrom = -1;      // offset of a resume request, or -1
  bool acknowledged = false;  // AT arrived

 private:
  void onWrite(const std::string& bytes);
  void sendData(size_t from);
  TestLink& link_;
  TestClock& clock_;
  enum class State { readyWait, replyWait, endOfFileWait, endWait, done } state_ = State::readyWait;
  std::string pending_;
};

// Takes a file from NODUS: answers SI, the header, EF and ET as configured.
class YappReceiver {
 public:
  explicit YappReceiver(TestLink& link);

  // The SI that is answered (1 = the first; 0 = none).
  int answerSi = 1;
  std::string readyReply = "\x06\x01";
  std::string headerReply = "\x06\x02";
  std::string endOfFileReply = "\x06\x03";
  std::string endReply = "\x06\x04";

  std::string heard;  // every byte NODUS sent
  int siCount = 0;
  std::string headerData;        // data of the HD packet
  std::string header;            // the whole HD packet
  std::string data;              // the data bytes received
  std::vector<int> lengthBytes;  // length byte of each data packet
  bool endOfFile = false, end = false, cancelled = false;

 private:
  void onWrite(const std::string& bytes);
  TestLink& link_;
  enum class State { siWait, header, data, endWait, done } state_ = State::siWait;
  std::string pending_;
};

}  // namespace nodus::test
