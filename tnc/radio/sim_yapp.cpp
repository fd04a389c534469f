// The simulated stations' YAPP, both directions, as a byte-driven state
// machine: every packet of the protocol, the resume request, the SI repeats.
#include "tnc/radio/sim_yapp.h"

#include <algorithm>

#include "base/text.h"

namespace nodus {

namespace {
// Runs one file exchange at a time as a state machine: take() advances it a byte at a time,
// replies leave through emit_ and the result through done_. An upload opens when ENQ SOH arrive, a
// download when send() is called. Once the download's handshake reaches startData(), the owner has
// to pull the blocks with sendNextBlock(); after EF, take() handles the closing answers. The owner
// must also call onTime() when deadline() passes, or a lost invitation is not repeated and a
// silent peer is not given up.
constexpr uint8_t kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kNak = 21, kCan = 24;

std::string bytes(std::initializer_list<uint8_t> list) { return std::string(list.begin(), list.end()); }
// A length byte cannot hold 256, so 0 stands for it; sendNextBlock() writes the same form with n &
// 0xFF. The result is at least 1, which keeps the --need_ tests in take() from wrapping.
size_t lengthOf(uint8_t lengthByte) { return lengthByte == 0 ? 256 : lengthByte; }
}  // namespace

void SimYapp::send(std::string name, std::string data, double t) {
  name_ = std::move(name);
  data_ = std::move(data);
  state_ = State::txInvite;
  attempts_ = 1;
  last_ = t;
  emit_(bytes({kEnq, kSoh}), t);
}

// While an invitation is out the wait is 18 s, in other running states 60 s of silence. A lone ENQ
// sets no deadline, since the next byte settles what it was.
double SimYapp::deadline() const {
  if (state_ == State::txInvite) return last_ + kSiWait;
  if (busy()) return last_ + kSilenceLimit;
  return std::numeric_limits<double>::infinity();
}

void SimYapp::onTime(double t) {
  if (t < deadline()) return;
  // attempts_ already counts the SI from send(). With no byte coming back, SI goes out at 0, 18,
  // 36, 54, 72 and 90 s, and the send fails at 108 s.
  if (state_ == State::txInvite && attempts_ < kSiAttempts) {
    ++attempts_;
    last_ = t;
    emit_(bytes({kEnq, kSoh}), t);
    return;
  }
  finish(false, t);
}

void SimYapp::finish(bool ok, double t) {
  Outcome o;
  // Must be read before state_ is reset, and relies on the enum listing all receiving states ahead
  // of txInvite.
  o.received = state_ < State::txInvite;  // the reception's states come first
  o.ok = ok;
  o.name = name_;
  if (o.received) o.data = std::move(data_);
  // The machine is idle again before done_ runs, so a send() made from inside the callback is not
  // wiped out afterwards.
  state_ = State::idle;
  data_.clear();
  done_(o, t);
}

bool SimYapp::take(uint8_t b, double t) {
  // Each byte taken restarts the wait in deadline(), the one for the next SI included.
  last_ = t;
  switch (state_) {
    case State::idle:
      if (b != kEnq) return false;
      state_ = State::sawEnq;
      return true;
    case State::sawEnq:
      if (b != kSoh) {
        state_ = State::idle;
        return false;
      }
      name_.clear();
      data_.clear();
      state_ = State::rxType;
      emit_(bytes({kAck, kSoh}), t);  // RR
      return true;

    // --- receiving
    case State::rxType:
      // A sender that has not yet seen RR may repeat its SI. The extra ENQ SOH lead back to this
      // state without a second RR.
      if (b == kEnq)
        state_ = State::rxRepeatedSi;
      else if (b == kSoh)
        state_ = State::rxHeaderLength;
      else
        finish(false, t);
      return true;
    case State::rxRepeatedSi:
      if (b == kSoh)
        state_ = State::rxType;
      else
        finish(false, t);
      return true;
    case State::rxHeaderLength:
      need_ = lengthOf(b);
      field_.clear();
      state_ = State::rxHeader;
      return true;
    case State::rxHeader:
      field_ += char(b);
      if (--need_ == 0) headerReceived(t);
      return true;
    case State::rxPacket:
      if (b == kStx) {
        state_ = State::rxDataLength;
      } else if (b == kEtx) {
        state_ = State::rxEof;
      } else {
        // CN, the abort answer, or noise: the exchange is over.
        finish(false, t);
      }
      return true;
    case State::rxDataLength:
      need_ = lengthOf(b);
      state_ = State::rxData;
      return true;
    case State::rxData:
      // Checked before the byte is added, so a file of exactly kMaxFile bytes passes and one more
      // byte cancels the upload.
      if (data_.size() >= kMaxFile) {
        emit_(bytes({kCan, 0}), t);
        finish(false, t);
        return true;
      }
      data_ += char(b);
      if (--need_ == 0) state_ = State::rxPacket;
      return true;
    case State::rxEof:
      if (b != kSoh) {
        finish(false, t);
        return true;
      }
      emit_(bytes({kAck, kEtx}), t);  // AF
      state_ = State::rxEnd;
      return true;
    case State::rxEnd:
      if (b == kEot)
        state_ = State::rxEndSoh;
      else
        finish(false, t);
      return true;
    case State::rxEndSoh:
      if (b == kSoh) emit_(bytes({kAck, kEot}), t);  // AT
      // The announced size is compared only here: 999 bytes received after a header that said 1000
      // give ok false.
      finish(b == kSoh && data_.size() == size_, t);
      return true;

    // --- sending
    case State::txInvite:
      // Until RR comes the station still reads lines: a new command starts over.
      if (b != kAck) return false;
      state_ = State::txReady;
      return true;
    case State::txReady: {
      if (b != kSoh) {
        finish(false, t);
        return true;
      }
      std::string size = numberText(int64_t(data_.size()));
      // Pads the size on the left to eight columns, so 1234 becomes four blanks and 1234.
      size.insert(0, 8 - std::min<size_t>(8, size.size()), ' ');
      // The 10 counts the eight size columns and the two NULs: a 5-byte name gives length 15. The
      // length byte can describe names of up to 246 bytes, where it wraps to 0 for 256.
      std::string hd = bytes({kSoh, uint8_t(name_.size() + 10)}) + name_ + '\0' + size + '\0';
      emit_(hd, t);
      state_ = State::txAnswer;
      return true;
    }
    // ACK asks for the whole file, NAK opens a resume request that carries an offset.
    case State::txAnswer:
      if (b == kAck)
        state_ = State::txReceiveFile;
      else if (b == kNak)
        state_ = State::txResumeLength;
      else
        finish(false, t);
      return true;
    case State::txReceiveFile:
      if (b == kStx)
        startData(0, t);
      else
        finish(false, t);
      return true;
    case State::txResumeLength:
      need_ = lengthOf(b);
      field_.clear();
      state_ = State::txResume;
      return true;
    case State::txResume:
      field_ += char(b);
      if (--need_ > 0) return true;
      {
        // The number starts after the first two bytes of the field; a field no longer than that
        // resumes from 0.
        int32_t offset = field_.size() > 2 ? readNumber(std::string_view(field_).substr(2)) : 0;
        // An offset equal to the file size is allowed: no data is left, and the next
        // sendNextBlock() emits EF.
        if (offset < 0 || size_t(offset) > data_.size()) {
          emit_(bytes({kCan, 0}), t);
          finish(false, t);
        } else {
          startData(size_t(offset), t);
        }
      }
      return true;
    case State::txData:
      // The receiver speaks during the data only to cancel.
      finish(false, t);
      return true;
    case State::txAckEof:
      if (b == kAck)
        state_ = State::txEof;
      else
        finish(false, t);
      return true;
    case State::txEof:
      if (b != kEtx) {
        finish(false, t);
        return true;
      }
      emit_(bytes({kEot, kSoh}), t);  // ET
      state_ = State::txAckEnd;
      return true;
    case State::txAckEnd:
      if (b == kAck)
        state_ = State::txEnd;
      else
        finish(false, t);
      return true;
    case State::txEnd:
      finish(b == kEot, t);
      return true;
  }
  return false;
}

void SimYapp::headerReceived(double t) {
  // The usual form is name, NUL, size. If the NUL is the last byte, the name ends at the first
  // blank instead, so "A.TXT 1200" with a closing NUL gives A.TXT and 1200.
  size_t nul = field_.find('\0');
  std::string_view rest;
  if (nul != std::string::npos && nul + 1 < field_.size()) {
    name_ = field_.substr(0, nul);
    rest = std::string_view(field_).substr(nul + 1);
  } else if (size_t blank = field_.find(' '); nul != std::string::npos && blank != std::string::npos) {
    name_ = field_.substr(0, blank);
    rest = std::string_view(field_).substr(blank + 1);
  }
  int32_t size = readNumber(rest);
  if (size <= 0 || size_t(size) > kMaxFile) {
    finish(false, t);  // unusable header: no reply, as the program does
    return;
  }
  size_ = size_t(size);
  emit_(bytes({kAck, kStx}), t);  // RF
  state_ = State::rxPacket;
}

// Emits nothing itself; it only sets the position from which sendNextBlock() goes on.
void SimYapp::startData(size_t offset, double t) {
  pos_ = offset;
  last_ = t;
  state_ = State::txData;
}

bool SimYapp::sendNextBlock(double t) {
  if (state_ != State::txData) return false;
  t = std::max(t, last_);  // never before RF or the block before
  // Moving last_ with each block also pushes the silence deadline on, so a long send does not time
  // out while blocks keep going out.
  last_ = t;
  if (pos_ >= data_.size()) {
    emit_(bytes({kEtx, kSoh}), t);  // EF
    state_ = State::txAckEof;
    return true;
  }
  // A file of 600 bytes goes out as blocks of 256, 256 and 88, and the call after those sends EF.
  size_t n = std::min<size_t>(256, data_.size() - pos_);
  emit_(bytes({kStx, uint8_t(n & 0xFF)}) + data_.substr(pos_, n), t);
  pos_ += n;
  return true;
}

}  // namespace nodus
