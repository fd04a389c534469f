// The scripted YAPP stations: each reads what NODUS writes, byte by byte as
// it goes out, and feeds its answers into the link's receive queue.
#include "yapp_peer.h"

#include <cstdlib>

namespace nodus::test {

namespace {
// The first six are strings so that two of them join with + into a two-byte packet; NAK and CAN
// are chars because each is compared with a single byte of pending_.
const std::string ACK = "\x06", SOH = "\x01", STX = "\x02", ETX = "\x03", EOT = "\x04", ENQ = "\x05";
const char NAK = 0x15, CAN = 0x18;
}  // namespace

// The mask turns a full block of 256 into length byte 0. A longer block would wrap, 300 being
// announced as 44, so a block has to hold 1 to 256 bytes.
std::string dataPacket(const std::string& bytes) { return STX + char(bytes.size() & 0xFF) + bytes; }

std::string headerPacket(const std::string& data) { return SOH + char(data.size()) + data; }

std::string paddedHeader(const std::string& name, long size) {
  // The blank counts towards the eight columns: 1234 becomes " 1234", five characters, and three
  // more blanks go before it. The size may have seven digits at most, or the padding count below
  // would wrap.
  std::string number = " " + std::to_string(size);
  return name + '\0' + std::string(8 - number.size(), ' ') + number + '\0';
}

std::string sampleBytes(size_t size) {
  std::string s(size, '\0');
  // 7 is odd, so 256 bytes in a row take every value once, and i / 256 shifts each such run by
  // one: byte 0 is 0 and byte 256 is 1. A block lost, repeated or out of place therefore shows in
  // a comparison.
  for (size_t i = 0; i < size; ++i) s[i] = char((i * 7 + i / 256) & 0xFF);
  return s;
}

// --- sender ------------------------------------------------------------------

YappSender::YappSender(TestLink& link, TestClock& clock) : link_(link), clock_(clock) {
  // The peer takes over the link's onWrite and is called through this, so it must stay where it is
  // for as long as the link writes.
  link_.onWrite = [this](const std::string& b) { onWrite(b); };
}

void YappSender::start() { link_.feed(ENQ + SOH); }

// Queues the content from the given offset as data packets, then endOfFile. With the offset at or
// past the end only endOfFile goes.
void YappSender::sendData(size_t from) {
  std::vector<std::string> parts;
  // The block index starts at 0 even after a resume, so the sizes in blocks apply to the first
  // packets sent, not to places in the file. blockSize must not be 0, or p would never reach the
  // end.
  for (size_t p = from, i = 0; p < content.size(); ++i) {
    const size_t size = i < blocks.size() ? blocks[i] : blockSize;
    parts.push_back(dataPacket(content.substr(p, size)));
    p += size;
  }
  parts.push_back(endOfFile);
  // One starting time for all the packets: with a gap of 0.5 they fall due 0.5, 1.0, 1.5 seconds
  // from here.
  double t0 = clock_.t;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (gap == 0)
      link_.feed(parts[i]);
    else
      link_.feedAt(t0 + gap * double(i + 1), parts[i]);
  }
}

void YappSender::onWrite(const std::string& bytes) {
  heard += bytes;
  pending_ += bytes;
  // An answer may come in pieces or several in one write, so the loop goes round again after each
  // step and stops when the state needs more bytes than pending_ holds.
  for (bool moved = true; moved;) {
    moved = false;
    size_t at;
    switch (state_) {
      case State::readyWait:
        if ((at = pending_.find(ACK + SOH)) == std::string::npos) break;
        pending_.erase(0, at + 2);
        for (int i = 0; i < repeatedSi; ++i) link_.feed(ENQ + SOH);
        link_.feed(headerPacket(header.empty() ? paddedHeader(name, long(content.size())) : header));
        state_ = State::replyWait;
        moved = true;
        break;
      case State::replyWait:
        if (pending_.size() < 2) break;
        // The header is accepted as new: the file goes from its first byte.
        if (pending_.compare(0, 2, ACK + STX) == 0) {
          pending_.erase(0, 2);
          sendData(0);
        } else if (pending_[0] == NAK) {
          size_t len = uint8_t(pending_[1]);
          if (pending_.size() < 2 + len) break;
          // The offset is read as decimal text after the first two data bytes; atol stops at
          // whatever follows the digits, so "1024" and a NUL give 1024.
          resumedFrom = std::atol(pending_.substr(4, len - 2).c_str());
          pending_.erase(0, 2 + len);
          sendData(size_t(resumedFrom));
        } else {
          // Any other answer ends the script, and no data is sent.
          state_ = State::done;
          break;
        }
        state_ = State::endOfFileWait;
        moved = true;
        break;
      case State::endOfFileWait:
        if ((at = pending_.find(ACK + ETX)) == std::string::npos) break;
        pending_.erase(0, at + 2);
        link_.feed(endOfTransfer);
        state_ = State::endWait;
        moved = true;
        break;
      case State::endWait:
        if (pending_.find(ACK + EOT) == std::string::npos) break;
        acknowledged = true;
        state_ = State::done;
        break;
      case State::done:
        break;
    }
  }
}

// --- receiver ----------------------------------------------------------------

YappReceiver::YappReceiver(TestLink& link) : link_(link) {
  link_.onWrite = [this](const std::string& b) { onWrite(b); };
}

void YappReceiver::onWrite(const std::string& bytes) {
  heard += bytes;
  pending_ += bytes;
  for (bool moved = true; moved;) {
    moved = false;
    size_t at;
    switch (state_) {
      case State::siWait:
        if ((at = pending_.find(ENQ + SOH)) == std::string::npos) break;
        pending_.erase(0, at + 2);
        // Each SI is counted, but only the one numbered answerSi gets the reply. The count is 1 at
        // its first comparison, so an answerSi of 0 never matches.
        if (++siCount == answerSi) {
          link_.feed(readyReply);
          state_ = State::header;
        }
        moved = true;
        break;
      case State::header: {
        if (pending_.size() < 2) break;
        if (pending_.substr(0, 1) != SOH) {
          state_ = State::done;
          break;
        }
        size_t len = uint8_t(pending_[1]);
        if (pending_.size() < 2 + len) break;
        header = pending_.substr(0, 2 + len);
        headerData = header.substr(2);
        pending_.erase(0, 2 + len);
        link_.feed(headerReply);
        state_ = State::data;
        moved = true;
        break;
      }
      case State::data: {
        // A lone CAN has to be seen here, as no second byte need follow it; any other single byte
        // waits for the next.
        if (pending_.size() < 2) {
          if (!pending_.empty() && pending_[0] == CAN) {
            cancelled = true;
            state_ = State::done;
          }
          break;
        }
        std::string first = pending_.substr(0, 1);
        if (first == STX) {
          size_t len = uint8_t(pending_[1]);
          if (len == 0) len = 256;
          if (pending_.size() < 2 + len) break;
          // The byte is kept as it came, so a block of 256 is recorded as 0.
          lengthBytes.push_back(uint8_t(pending_[1]));
          data += pending_.substr(2, len);
          pending_.erase(0, 2 + len);
        } else if (pending_.compare(0, 2, ETX + SOH) == 0) {
          pending_.erase(0, 2);
          endOfFile = true;
          link_.feed(endOfFileReply);
          state_ = State::endWait;
        } else {
          // Anything that is neither data nor the end of the file stops the receiver; cancelled
          // tells a CAN from the rest.
          cancelled = pending_[0] == CAN;
          state_ = State::done;
          break;
        }
        moved = true;
        break;
      }
      case State::endWait:
        if ((at = pending_.find(EOT + SOH)) == std::string::npos) break;
        pending_.erase(0, at + 2);
        end = true;
        link_.feed(endReply);
        state_ = State::done;
        break;
      case State::done:
        break;
    }
  }
}

}  // namespace nodus::test
