// The in-memory and socket-pair links and the program context of the
// in-process benchmarks.
#include "rig.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace nodus::bench {

// The queue is swapped out before the callback, so bytes written during it wait for the next
// service instead of changing the string being read. Without a callback they stay queued.
void MemoryLink::service() {
  if (out_.empty() || !onWritten) return;
  std::string out;
  out.swap(out_);
  onWritten(out);
}

// Written bytes reach the peer before onEmpty asks for more, so its answer can depend on them. The
// count comes last to include what either callback delivered.
int MemoryLink::bytesWaiting() {
  // As the descriptor link: the device is serviced when the queue is empty.
  if (head_ == in_.size()) {
    in_.clear();
    head_ = 0;
    service();
    if (onEmpty) onEmpty();
  }
  return int(in_.size() - head_);
}

uint8_t MemoryLink::readByte() {
  // Does not ask the peer for more; callers check bytesWaiting() first.
  if (head_ == in_.size()) throw std::logic_error("readByte on an empty link");
  return uint8_t(in_[head_++]);
}

bool MemoryLink::write(std::string_view bytes) {
  out_.append(bytes);
  return true;
}

SocketLink::SocketLink(Clock& clock) : FdLink(clock) { open(""); }

void SocketLink::open(const std::string&) {
  // A second open would otherwise replace device_ and lose the descriptor of the old far end.
  if (isOpen()) return;
  int sv[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, sv) != 0)
    throw std::runtime_error("socketpair failed");
  adopt(sv[0]);
  device_ = sv[1];
}

void SocketLink::released() {
  ::close(device_);
  device_ = -1;
}

// Built in order of need: the files for the shell, both for the program context. Destruction runs
// in reverse, so the folder goes last.
Rig::Rig(SerialLink& link, Console& con, Clock& clock) {
  files = std::make_unique<DosFiles>(std::map<char, fs::path>{{'C', dir.path()}});
  shell = std::make_unique<DosShell>(con, *files);
  n = std::make_unique<Nodus>(link, con, clock, *files, *shell);
  initTerminalState(n->st);
}

// Closes a transfer file left open while the context and its folder still exist.
Rig::~Rig() { n->transferFile.closeQuietly(); }

// The first 256 bytes count from 0 to 255, the rest come from a xorshift generator with a fixed,
// non-zero start; from zero it would yield only zeros.
std::string sampleContent(size_t size) {
  std::string data(size, '\0');
  uint32_t x = 2463534242u;
  for (size_t i = 0; i < size; ++i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    data[i] = char(i < 256 ? i : x & 0xff);
  }
  return data;
}

void writeHostFile(const std::string& path, const std::string& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), std::streamsize(data.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

// A missing file reads as an empty string, so a comparison with the expected content fails.
std::string readHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace nodus::bench
