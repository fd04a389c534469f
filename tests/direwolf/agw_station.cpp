// The test station's AGWPE client and its YAPP: SI, header, data blocks of
// 256 bytes, end of file and end of transfer, and the resume request.
#include "agw_station.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace nodus::test {

namespace {
using Clock = std::chrono::steady_clock;
// The steady clock has no fixed zero, so only differences of these values mean anything, as
// between dataStart and dataEnd.
double nowSeconds() { return std::chrono::duration<double>(Clock::now().time_since_epoch()).count(); }
// The cast is needed because a duration in floating-point seconds does not convert to the clock's
// whole ticks by itself.
Clock::time_point after(double seconds) {
  return Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
}
// 'v' and 'V': the count of digipeaters, then each call in a field of 10 bytes.
std::string viaField(const std::vector<std::string>& via) {
  // Two digipeaters give 21 bytes. A call may have at most 10 characters: the subtraction is
  // unsigned and would wrap for a longer one.
  std::string path(1, char(via.size()));
  for (const std::string& digi : via) path += digi + std::string(10 - digi.size(), '\0');
  return path;
}
// The values serve as packet types and also as plain second bytes: SI is 5,1 and is written kEnq,
// kSoh; the replies 6,2 and 6,3 are kAck with kStx or kEtx.
constexpr char kSoh = 1, kStx = 2, kEtx = 3, kEot = 4, kEnq = 5, kAck = 6, kNak = 21;
}  // namespace

// The object is usable only once the server has confirmed the call, an 'X' frame whose data is the
// byte 1. Without that within 5 seconds the constructor throws, and no station exists.
AgwStation::AgwStation(int port, std::string call) : call_(std::move(call)) {
  fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(uint16_t(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd_ < 0 || ::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
    throw std::runtime_error("the station cannot reach the AGWPE port");
  put({0, 'X', 0, call_, "", ""});
  bool registered = false;
  const auto end = after(5);
  while (!registered && Clock::now() < end) {
    pollfd p{fd_, POLLIN, 0};
    // The short poll lets the loop look at the deadline again even when the server stays silent.
    if (poll(&p, 1, 100) != 1) continue;
    char buf[4096];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) break;
    in_.append(buf, size_t(n));
    const AgwDecoded d = decodeAgw(in_);
    in_.erase(0, d.used);
    for (const AgwFrame& f : d.frames) registered = registered || (f.kind == 'X' && f.data == "\x01");
  }
  // The destructor does not run for an object whose constructor throws, so the socket is closed
  // here.
  if (!registered) {
    ::close(fd_);
    throw std::runtime_error("the station's call was not registered");
  }
}

AgwStation::~AgwStation() {
  if (fd_ >= 0) ::close(fd_);
}

void AgwStation::put(const AgwFrame& f) {
  const std::string bytes = encodeAgw(f);
  // MSG_NOSIGNAL turns a closed connection into an error return in place of a SIGPIPE that would
  // kill the test program. A short write counts as a lost server too.
  if (::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL) != ssize_t(bytes.size()))
    throw std::runtime_error("the station lost its AGWPE server");
}

// The one place where frames are read after the registration. Nothing arrives in the background:
// state changes only while some wait calls this. Silence returns quietly; an end of the stream
// throws.
void AgwStation::pump(int ms) {
  pollfd p{fd_, POLLIN, 0};
  if (poll(&p, 1, ms) != 1) return;
  char buf[65536];
  const ssize_t n = recv(fd_, buf, sizeof buf, MSG_DONTWAIT);
  if (n <= 0) {
    if (n == 0) throw std::runtime_error("the station's AGWPE server closed");
    return;
  }
  in_.append(buf, size_t(n));
  const AgwDecoded d = decodeAgw(in_);
  // TCP may cut a frame anywhere. Only the bytes of whole frames are removed, and the rest waits
  // in in_ for the next read.
  in_.erase(0, d.used);
  for (const AgwFrame& f : d.frames) {
    // The first 'C' frame names the peer, and later ones are ignored until its 'd' frame frees the
    // place. Data from other calls is dropped, as is data that follows the disconnect.
    if (f.kind == 'C' && peer_.empty()) peer_ = f.from;
    if (f.kind == 'd' && f.from == peer_) peer_.clear();
    if (f.kind == 'D' && f.from == peer_) received_ += f.data;
    if (f.kind == 'U') ui_.push_back(f);
  }
}

bool AgwStation::waitUntil(const std::function<bool()>& done, double seconds) {
  const auto end = after(seconds);
  // The condition is asked before the clock, so one that already holds succeeds even with a time
  // of 0. On a time-out the return comes up to one 20 ms look late.
  while (!done()) {
    if (Clock::now() >= end) return false;
    pump(20);
  }
  return true;
}

bool AgwStation::call(const std::string& to, double seconds, const std::vector<std::string>& via) {
  if (via.empty())
    put({0, 'C', 0, call_, to, ""});
  else
    put({0, 'v', 0, call_, to, viaField(via)});
  return waitConnected(seconds);
}

// 0xF0 is the AX.25 protocol number for plain text without a layer 3. With digipeaters the path
// travels in the data field, ahead of the text.
void AgwStation::sendUi(const std::string& to, std::string_view text, const std::vector<std::string>& via) {
  if (via.empty()) return put({0, 'M', 0xF0, call_, to, std::string(text)});
  put({0, 'V', 0xF0, call_, to, viaField(via) + std::string(text)});
}

void AgwStation::watchChannel() { put({0, 'm', 0, "", "", ""}); }

bool AgwStation::awaitUi(const std::string& from, const std::string& to, std::string_view text,
                         double seconds) {
  return waitUntil(
      [&] {
        // The cursor passes every frame it looks at, matching or not. Each frame is examined once,
        // so waits must be made in the order in which the frames are expected.
        for (; uiCursor_ < ui_.size(); ++uiCursor_) {
          const AgwFrame& f = ui_[uiCursor_];
          if (f.from == from && f.to == to && f.data.find("<UI") != std::string::npos &&
              f.data.find(text) != std::string::npos) {
            ++uiCursor_;
            return true;
          }
        }
        return false;
      },
      seconds);
}

bool AgwStation::waitConnected(double seconds) {
  return waitUntil([&] { return connected(); }, seconds);
}

bool AgwStation::waitDisconnected(double seconds) {
  return waitUntil([&] { return !connected(); }, seconds);
}

// This only asks for the disconnect. peer_ stays set until the server's 'd' frame is read, so a
// caller that needs the end must wait for it.
void AgwStation::disconnect() {
  if (connected()) put({0, 'd', 0, call_, peer_, ""});
}

void AgwStation::send(std::string_view bytes) {
  // 600 bytes go out as 256, 256 and 88; an empty text sends nothing.
  for (size_t at = 0; at < bytes.size(); at += 256)
    put({0, 'D', 0xF0, call_, peer_, std::string(bytes.substr(at, 256))});
}

bool AgwStation::awaitText(std::string_view text, double seconds) { return seek(text, seconds, false); }

bool AgwStation::awaitLinked(std::string_view text, double seconds) { return seek(text, seconds, true); }

// Each look searches everything from the cursor on, so a text split over several frames is found.
// The cursor moves behind the match only on success; bytes skipped on the way are not offered
// again.
bool AgwStation::seek(std::string_view text, double seconds, bool whileLinked) {
  size_t found = std::string::npos;
  const auto arrived = [&] { return (found = received_.find(text, cursor)) != std::string::npos; };
  if (!(whileLinked ? waitLinked(arrived, seconds) : waitUntil(arrived, seconds))) return false;
  cursor = found + text.size();
  return true;
}

bool AgwStation::waitLinked(const std::function<bool()>& done, double seconds) {
  // done() may move the cursor: it is asked once a look.
  bool held = false;
  // The wait also ends when the link goes, so its own result cannot tell success from loss, and
  // held does. The condition is asked before the link, so data that came just before a disconnect
  // still counts.
  waitUntil([&] { return (held = done()) || !connected(); }, seconds);
  return held;
}

// All or nothing: if fewer than n bytes come, neither the cursor nor out changes.
bool AgwStation::take(size_t n, std::string& out, double seconds) {
  if (!waitLinked([&] { return received_.size() >= cursor + n; }, seconds)) return false;
  out = received_.substr(cursor, n);
  cursor += n;
  return true;
}

// The time limit applies to each wait for a reply, not to the whole transfer. On failure, why
// names the step that got no answer.
bool AgwStation::yappSend(const std::string& name, const std::string& data, double seconds,
                          std::string& why) {
  resumedFrom = 0;
  send(std::string{kEnq, kSoh});
  if (!awaitLinked(std::string{kAck, kSoh}, seconds)) return why = "no RR for the SI", false;
  const std::string header = name + '\0' + std::to_string(data.size()) + '\0';
  send(std::string{kSoh, char(header.size())} + header);
  // RF, or a resume request: NAK, length, 'R', NUL, the offset, NUL.
  std::string reply;
  if (!waitLinked(
          [&] {
            // Both replies are searched and the earlier one wins, since the later bytes may hold
            // the other's values by chance. A request that has not fully arrived returns false,
            // and the next look starts over from the same cursor.
            const size_t rf = received_.find(std::string{kAck, kStx}, cursor);
            const size_t re = received_.find(std::string{kNak}, cursor);
            if (rf != std::string::npos && (re == std::string::npos || rf < re)) {
              cursor = rf + 2;
              return true;
            }
            if (re == std::string::npos || received_.size() < re + 2) return false;
            const size_t length = uint8_t(received_[re + 1]);
            if (received_.size() < re + 2 + length) return false;
            reply = received_.substr(re + 2, length);
            cursor = re + 2 + length;
            return true;
          },
          seconds))
    return why = "no RF for the header", false;
  if (!reply.empty()) {
    if (reply.size() < 3 || reply[0] != 'R') return why = "a NAK that is no resume request", false;
    // The digits begin after 'R' and NUL, and the conversion stops at the closing NUL: 'R', NUL,
    // "512", NUL gives 512.
    resumedFrom = std::stoul(reply.substr(2));
  }
  dataStart = nowSeconds();
  // One stream in whole frames, as a TNC gathers it: a packet per frame
  // would add a tiny frame for every block.
  std::string stream;
  // The length is one byte, so a full block of 256 is written as 0. With 600 bytes resumed at 512,
  // one block of 88 follows.
  for (size_t at = resumedFrom; at < data.size(); at += 256) {
    const std::string block = data.substr(at, 256);
    stream += std::string{kStx, char(block.size() & 0xFF)} + block;
  }
  send(stream + std::string{kEtx, kSoh});
  if (!awaitLinked(std::string{kAck, kEtx}, seconds)) return why = "no AF for the end of file", false;
  // Taken after the receiver's answer, so the measured time covers the arrival of the data and not
  // just its hand-over to the server.
  dataEnd = nowSeconds();
  send(std::string{kEot, kSoh});
  if (!awaitLinked(std::string{kAck, kEot}, seconds)) return why = "no AT for the end of transfer", false;
  return true;
}

// The mirror of yappSend. It answers each step before it waits for the next, because the sender
// holds back until it is acknowledged.
bool AgwStation::yappReceive(std::string& name, std::string& data, double seconds, std::string& why) {
  if (!awaitLinked(std::string{kEnq, kSoh}, seconds)) return why = "no SI", false;
  send(std::string{kAck, kSoh});
  // A sender that heard no RR in time sends SI again; the RR is on its way,
  // so the repeat is passed over.
  do {
    // A repeated SI, 5,1, ends in the same byte that opens a header. The byte before the match
    // tells them apart; cursor - 2 is in range because a whole SI has already been passed.
    if (!awaitLinked(std::string{kSoh}, seconds)) return why = "no header", false;
  } while (received_[cursor - 2] == kEnq);
  std::string head, body;
  if (!take(1, head, seconds) || !take(size_t(uint8_t(head[0])), body, seconds))
    return why = "no header", false;
  name = body.substr(0, body.find('\0'));
  send(std::string{kAck, kStx});
  dataStart = nowSeconds();
  data.clear();
  for (;;) {
    std::string kind, length, block;
    // Each packet starts with two bytes, type and length. At the end of file the second is read
    // and not used.
    if (!take(2, kind, seconds)) return why = "the data stopped after " + std::to_string(data.size()), false;
    if (kind[0] == kEtx) {
      dataEnd = nowSeconds();
      break;
    }
    if (kind[0] != kStx)
      return why = "a packet that is no data packet (" + std::to_string(uint8_t(kind[0])) + " after " +
                   std::to_string(data.size()) + " bytes)",
             false;
    // The reverse of the sender's rule: a length of 0 means 256. The cast keeps lengths above 127
    // from turning negative.
    const size_t n = uint8_t(kind[1]) == 0 ? 256 : uint8_t(kind[1]);
    if (!take(n, block, seconds)) return why = "a data packet cut short", false;
    data += block;
  }
  send(std::string{kAck, kEtx});
  if (!awaitLinked(std::string{kEot, kSoh}, seconds)) return why = "no ET", false;
  send(std::string{kAck, kEot});
  return true;
}

}  // namespace nodus::test
