// The memory file: where it lives, reading it only as a regular file, and
// writing it by a temporary made to disk and renamed, under a lock file that
// one program at a time holds.
#include "tnc/tnc2/tnc_memory.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <system_error>
#include <utility>

namespace nodus {

namespace fs = std::filesystem;

namespace {
// A memory is a few dozen short lines: past these the rest is not read.
constexpr size_t kMostLines = 1000;
// Tested after each block read, so a last block may pass it by less than one buffer.
constexpr size_t kMostBytes = 4 << 20;
// mkstemp's six characters after the memory's own name.
constexpr const char* kTemporary = ".XXXXXX";

std::string errnoText() { return std::strerror(errno); }

bool writeAll(int fd, const std::string& bytes) {
  // One write may take only part of the bytes, so the rest is offered again from where it stopped.
  // A write that takes nothing counts as failure, or the loop could spin for ever.
  for (size_t at = 0; at < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + at, bytes.size() - at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += size_t(n);
  }
  return true;
}

// The folder's entry for the rename made to disk as well.
bool syncFolder(const fs::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// Temporaries a writer killed on the way left behind: ours to remove while
// we hold the lock. Removing a name never follows it.
void removeLeftTemporaries(const fs::path& file) {
  const std::string stem = file.filename().string() + ".";
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(file.parent_path(), ec)) {
    const std::string name = e.path().filename().string();
    // Six characters must follow the stem: "simulated.tnc.a1B2c3" goes, while "simulated.tnc" and
    // "simulated.tnc.lock" stay.
    if (name.size() == stem.size() + 6 && name.starts_with(stem) && name.substr(stem.size()) != "lock")
      fs::remove(e.path(), ec);
  }
}
}  // namespace

fs::path tncStateFolder() {
  // A variable set to nothing counts as unset.
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return fs::path(state) / "nodus";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/state/nodus";
  return {};
}

std::string tncKey(std::string_view device) {
  if (device.empty()) return "simulated";
  std::string key(device);
  // With "/" replaced the key is a single file name: "kiss:/dev/ttyUSB0" becomes
  // "kiss__dev_ttyUSB0".
  for (char& c : key) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    if (!keep) c = '_';
  }
  return key;
}

fs::path tncStateFile(const fs::path& folder, std::string_view device) {
  if (folder.empty()) return {};
  return folder / (tncKey(device) + ".tnc");
}

TncMemoryText readTncMemory(const fs::path& file) {
  TncMemoryText text;
  // Not blocking: a FIFO put in the file's place must not hold the TNC.
  const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    // O_NOFOLLOW makes a link fail with ELOOP. A file that does not exist is no problem: the
    // memory is just empty.
    if (errno == ELOOP)
      text.problem = "a symbolic link, not read";
    else if (errno != ENOENT)
      text.problem = errnoText();
    return text;
  }
  struct stat st {};
  // Asked of the open descriptor, not of the name, so the file checked is the file read.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    text.problem = S_ISDIR(st.st_mode) ? std::make_error_code(std::errc::is_a_directory).message()
                                       : "not a regular file, not read";
    ::close(fd);
    return text;
  }
  std::string line;
  bool tooLong = false;
  const auto endLine = [&] {
    // The line is not stored yet, hence the + 1. An empty line is then stored in its place, so the
    // numbers of the lines after it stay right.
    if (tooLong) text.tooLong.push_back(text.lines.size() + 1);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    text.lines.push_back(tooLong ? std::string() : std::move(line));
    line.clear();
    tooLong = false;
  };
  char buf[4096];
  size_t total = 0;
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      // A read that fails halfway gives no lines at all, not the first part of them.
      text = {};
      text.problem = errnoText();
      break;
    }
    if (n == 0) {
      // A last line without a newline still counts; a file that ends with a newline gets no extra
      // empty line.
      if (!line.empty() || tooLong) endLine();
      break;
    }
    for (ssize_t i = 0; i < n && text.lines.size() < kMostLines; ++i) {
      if (buf[i] == '\n') {
        endLine();
      } else if (!tooLong) {
        line += buf[i];
        // The 513th character drops the line, and the rest is skipped up to the newline, so memory
        // use stays bounded. A CR before the newline counts too.
        if (line.size() > kTncMemoryLongestLine) {
          tooLong = true;
          line.clear();
        }
      }
    }
    total += size_t(n);
    if (text.lines.size() >= kMostLines || total >= kMostBytes) break;
  }
  ::close(fd);
  return text;
}

bool writeTncMemory(const fs::path& file, const std::vector<std::string>& lines, std::string& problem) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    problem = ec.message();
    return false;
  }
  std::string bytes;
  for (const std::string& line : lines) bytes += line + '\n';
  // A name no one could have put a link at: mkstemp makes the file anew.
  std::string fresh = file.string() + kTemporary;
  // mkstemp writes the name it chose into `fresh`, which the rename and the unlink below then use.
  const int fd = ::mkstemp(fresh.data());
  if (fd < 0) {
    problem = errnoText();
    return false;
  }
  ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  // The data must be on disk before the rename, or a crash could leave the memory's name on a file
  // without its contents.
  const bool written = writeAll(fd, bytes) && ::fsync(fd) == 0;
  if (!written) problem = errnoText();
  ::close(fd);
  if (written && ::rename(fresh.c_str(), file.c_str()) == 0) {
    // By now the new file is in place and the temporary's name is gone, so a failure here has
    // nothing to unlink.
    if (syncFolder(file.parent_path())) return true;
    problem = errnoText();
    return false;
  }
  if (written) problem = errnoText();
  ::unlink(fresh.c_str());
  return false;
}

TncMemory::TncMemory(fs::path file) : file_(std::move(file)) {
  if (file_.empty()) return;
  std::error_code ec;
  fs::create_directories(file_.parent_path(), ec);
  // The lock needs a file of its own: each write renames a new file over the memory, and a lock on
  // the old one would stay behind with it.
  const fs::path lockFile = file_.string() + ".lock";
  std::string why;
  lock_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  struct stat st {};
  if (lock_ < 0) {
    why = "cannot be locked (" + lockFile.filename().string() + ": " + errnoText() + ")";
  } else if (::fstat(lock_, &st) != 0 || !S_ISREG(st.st_mode)) {
    why = "cannot be locked (" + lockFile.filename().string() + " is not a regular file)";
  } else if (::flock(lock_, LOCK_EX | LOCK_NB) != 0) {
    why = errno == EWOULDBLOCK
              ? "in use by another TNC program"
              : "cannot be locked (" + lockFile.filename().string() + ": " + errnoText() + ")";
  }
  if (!why.empty()) {
    if (lock_ >= 0) ::close(lock_);
    // From here on -1 means read only: keep() ignores changes, so nothing ever waits to be
    // written.
    lock_ = -1;
    sharedNote_ = "*** TNC memory " + file_.string() + " " + why + ": changes kept until switched off";
    return;
  }
  removeLeftTemporaries(file_);
}

TncMemory::~TncMemory() {
  // What waits is written without regard to its due time, and before the lock is let go.
  if (waiting_) {
    std::string problem;
    writeTncMemory(file_, pending_, problem);
  }
  if (lock_ >= 0) ::close(lock_);
}

TncMemoryText TncMemory::read() {
  if (file_.empty()) return {};
  TncMemoryText text = readTncMemory(file_);
  written_ = text.lines;
  return text;
}

void TncMemory::keep(std::vector<std::string> lines, double t) {
  if (lock_ < 0) return;
  // A value changed and then changed back before the write is due cancels that write.
  if (lines == written_) {
    waiting_ = false;
    pending_.clear();
    return;
  }
  // Only the first change sets the time; later ones just replace the lines. After a write at 10.0,
  // a change at 10.3 is due at 11.0 and another at 10.6 leaves it there, while a first change at
  // 15.0 is due at once.
  if (!waiting_) dueAt_ = std::max(t, lastWriteAt_ + kWriteGap);
  pending_ = std::move(lines);
  waiting_ = true;
}

double TncMemory::deadline() const { return waiting_ ? dueAt_ : std::numeric_limits<double>::infinity(); }

// The time is not checked here: the caller waits for deadline().
std::string TncMemory::write(double t) {
  if (!waiting_) return {};
  waiting_ = false;
  // Set for a failed write too, so that failures are spaced like writes.
  lastWriteAt_ = t;
  std::string problem;
  if (writeTncMemory(file_, pending_, problem)) {
    written_ = std::move(pending_);
    pending_.clear();
    failed_ = false;
    return {};
  }
  // The failed lines are not tried again by themselves. As written_ keeps its old value, the next
  // keep() with them sees a change and sets a new write.
  pending_.clear();
  // Only the first failure in a row is told; a write that succeeds clears the flag.
  if (std::exchange(failed_, true)) return {};
  return "*** TNC memory " + file_.string() + " not written: " + problem;
}

}  // namespace nodus
