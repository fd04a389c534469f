// Resolution of DOS names onto the mapped host folders, and the buffered
// transfer-file handle.
#include "dos/dos_files.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <set>

#include "base/failure.h"

namespace nodus {

namespace {

// Turns DOS names into host paths inside the mapped folders, and reads and writes one file at a
// time through a buffered stdio handle. A name goes through resolve, which starts at the drive's
// stored current folder or its root, walks the components with case ignored, and returns a path
// only after staysInside has followed its links. fileSize, changeDir and reachable build on
// resolve, so the same check holds for them. DosFile takes a host path as given and checks no
// names; the mode set on opening decides which reads and writes it accepts.
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Folds ASCII letters only; other bytes, such as those of accented letters, must be equal as they
// stand.
bool sameDosName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

// Empty components are dropped, so "\TT\\FILE\" gives TT and FILE. A leading separator therefore
// leaves no trace here, and resolve tests for it itself.
std::vector<std::string> splitDos(std::string_view s) {
  std::vector<std::string> out;
  std::string cur;
  for (char c : s) {
    if (c == '\\' || c == '/') {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

// Lexical: p, already canonical, begins with every component of root.
bool inside(const fs::path& root, const fs::path& p) {
  // Compares whole components, not characters: /data/bbs2 is not inside /data/bbs, though the text
  // begins alike. The root itself counts as inside.
  return std::mismatch(root.begin(), root.end(), p.begin(), p.end()).first == root.end();
}

bool treeInside(const fs::path& root, const fs::path& host, std::set<fs::path>& seen) {
  if (!DosFiles::staysInside(root, host)) return false;
  std::error_code ec;
  fs::path real = fs::canonical(host, ec);
  // A plain file has nothing beneath it, and a folder already in seen is not walked again, which
  // ends the loop a link back to a parent would make.
  if (ec || !fs::is_directory(real, ec) || !seen.insert(real).second) return true;
  for (auto it = fs::directory_iterator(real, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
    if (!treeInside(root, it->path(), seen)) return false;
  // A listing that breaks off counts as a refusal, because the entries not read were not checked.
  return !ec;
}

[[noreturn]] void notFound(std::string_view name) {
  throw Failure(err::pathNotFound, "path not found: " + std::string(name));
}

}  // namespace

DosFiles::DosFiles(std::map<char, fs::path> drives) {
  for (auto& [letter, path] : drives) {
    std::error_code ec;
    // Roots are kept canonical because inside compares them with canonical paths; a root reached
    // through a link would match nothing.
    fs::path root = fs::canonical(path, ec);
    if (ec) throw Failure(err::pathNotFound, "drive " + std::string(1, letter) + ": " + path.string());
    drives_[upper(letter)] = root;
    // Gives every mapped drive an entry, starting at its root; dirs_.at in resolve and currentDir
    // relies on it.
    dirs_[upper(letter)] = {};
  }
  // drive_ starts as C, so the object cannot work without that drive.
  if (!drives_.count('C')) throw Failure(err::pathNotFound, "drive C: is not mapped");
}

fs::path DosFiles::resolve(std::string_view dosName) const {
  char drive = drive_;
  std::string_view rest = dosName;
  if (rest.size() >= 2 && rest[1] == ':' && std::isalpha(static_cast<unsigned char>(rest[0]))) {
    drive = upper(rest[0]);
    rest.remove_prefix(2);
  }
  auto root = drives_.find(drive);
  if (root == drives_.end()) notFound(dosName);
  // The host's C calls end a name at a NUL, so the path opened would differ from the one checked.
  if (rest.find('\0') != std::string_view::npos) notFound(dosName);

  std::vector<std::string> parts;
  // "D:FILE" starts from the current folder of D, "D:\FILE" from its root. An empty rest, as in
  // "D:", means the current folder itself.
  if (rest.empty() || (rest[0] != '\\' && rest[0] != '/')) parts = dirs_.at(drive);
  for (auto& p : splitDos(rest)) {
    if (p == ".") continue;
    // Taken back on the list of parts before the host is touched, so a name cannot climb above its
    // root: "\TT\..\.." removes TT, then finds the list empty and is refused.
    if (p == "..") {
      if (parts.empty()) notFound(dosName);
      parts.pop_back();
      continue;
    }
    parts.push_back(p);
  }

  fs::path host = root->second;
  bool matching = true;
  for (auto& p : parts) {
    std::error_code ec;
    // The exact spelling is tried first and wins over other spellings of the name; the folder is
    // listed only when it is missing.
    if (matching && !fs::exists(host / p, ec)) {
      std::string found;
      for (auto it = fs::directory_iterator(host, ec); !ec && it != fs::directory_iterator();
           it.increment(ec)) {
        std::string n = it->path().filename().string();
        if (sameDosName(n, p)) {
          found = n;
          break;
        }
      }
      if (!found.empty()) {
        host /= found;
        continue;
      }
      // From the first missing component on, the rest is appended as typed. This gives a file
      // about to be created its path, so success does not mean that the file exists.
      matching = false;
    }
    host /= p;
  }
  if (!staysInside(root->second, host)) notFound(dosName);
  return host;
}

bool DosFiles::staysInside(const fs::path& root, const fs::path& host) {
  std::error_code ec;
  fs::path prefix;
  for (const auto& part : host) {
    prefix /= part;
    // Must look at each prefix: weakly_canonical treats a link without a target as a missing name
    // and keeps it as plain text, so the path would seem to stay inside.
    if (fs::is_symlink(prefix, ec) && !fs::exists(prefix, ec)) return false;
  }
  fs::path real = fs::weakly_canonical(host, ec);
  return !ec && inside(root, real);
}

bool DosFiles::treeStaysInside(const fs::path& root, const fs::path& host) {
  std::set<fs::path> seen;
  return treeInside(root, host, seen);
}

bool DosFiles::reachable(std::string_view dosName) const {
  try {
    resolve(dosName);
    return true;
  } catch (const Failure&) {
    return false;
  }
}

std::string DosFiles::dosName(const fs::path& host) const {
  std::error_code ec;
  fs::path real = fs::weakly_canonical(host, ec);
  // Drives are tried in letter order, so when one root lies inside another, the lowest letter
  // whose root holds the path names it.
  for (auto& [letter, root] : drives_) {
    if (!ec && inside(root, real)) {
      std::string out{letter, ':', '\\'};
      fs::path rel = real.lexically_relative(root);
      bool first = true;
      for (auto& part : rel) {
        // The relative path of the root itself is ".", which must yield just "C:\".
        if (part == ".") continue;
        if (!first) out += '\\';
        out += part.string();
        first = false;
      }
      return out;
    }
  }
  return host.string();
}

std::string DosFiles::currentDir() const {
  std::string out{drive_, ':', '\\'};
  const auto& parts = dirs_.at(drive_);
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += '\\';
    out += parts[i];
  }
  return out;
}

void DosFiles::changeDir(std::string_view dosPath) {
  // Resolved and tested before anything is stored, so a refused folder leaves the current one
  // unchanged.
  fs::path host = resolve(dosPath);
  std::error_code ec;
  if (!fs::is_directory(host, ec)) notFound(dosPath);
  // "D:\TT" given while C is current moves only D's folder; drive_ changes in changeDrive alone.
  char drive = drive_;
  if (dosPath.size() >= 2 && dosPath[1] == ':') drive = upper(dosPath[0]);
  // The folder is stored with its links followed, so a later ".." leads to the parent of the real
  // folder, not of the link.
  fs::path rel = fs::weakly_canonical(host, ec).lexically_relative(drives_.at(drive));
  std::vector<std::string> parts;
  for (auto& part : rel)
    if (part != "." && !part.empty()) parts.push_back(part.string());
  dirs_[drive] = parts;
}

void DosFiles::changeDrive(char letter) {
  char drive = upper(letter);
  if (!drives_.count(drive)) notFound(std::string{letter, ':'});
  drive_ = drive;
}

int64_t DosFiles::fileSize(std::string_view dosName) const {
  // Keeps an unreachable name from throwing below. An empty file gives 0 and a folder -1, so a
  // test for more than 0 treats both as absent.
  if (!reachable(dosName)) return -1;
  std::error_code ec;
  fs::path p = resolve(dosName);
  if (!fs::is_regular_file(p, ec)) return -1;
  auto size = fs::file_size(p, ec);
  return ec ? -1 : int64_t(size);
}

// --- DosFile ---------------------------------------------------------------

DosFile::~DosFile() { closeQuietly(); }

void DosFile::openWith(const fs::path& path, const char* how, Mode mode) {
  // Errors of a file still open are lost here; a caller that wants them calls close first, as
  // openInputFile does.
  closeQuietly();
  std::error_code ec;
  // Opening a folder for reading can succeed on the host and fail only at the first read, so it is
  // refused beforehand.
  if (fs::is_directory(path, ec)) throw Failure(err::pathFileAccessError, path.string());
  f_ = std::fopen(path.c_str(), how);
  if (!f_) {
    int e = errno;
    // ENOENT covers both a missing file and a missing folder; looking at the parent tells them
    // apart. errno is saved first, since that look may change it.
    if (e == ENOENT && !fs::exists(path.parent_path(), ec)) throw Failure(err::pathNotFound, path.string());
    throwErrno(e, path.string());
  }
  // The stream uses this memory until it is closed, so the buffer may be resized only while no
  // file is open, and setvbuf must come before the first read or write.
  buffer_.resize(1 << 16);
  std::setvbuf(f_, buffer_.data(), _IOFBF, buffer_.size());
  mode_ = mode;
  path_ = path;
  pos_ = 0;
  lastWasWrite_ = false;
}

void DosFile::openWriteText(const fs::path& path) { openWith(path, "wb", Mode::writeText); }

void DosFile::openReadText(const fs::path& path) { openWith(path, "rb", Mode::readText); }

void DosFile::openByteAccess(const fs::path& path) {
  std::error_code ec;
  bool exists = fs::exists(path, ec);
  // "r+b" keeps the contents but needs an existing file; "w+b" creates one but would empty a file
  // already there.
  openWith(path, exists ? "r+b" : "w+b", Mode::byteAccess);
}

void DosFile::close() {
  if (!f_) return;
  std::FILE* f = f_;
  // The handle is given up before anything can throw, so the object is closed even on failure and
  // a second close does nothing.
  f_ = nullptr;
  mode_ = Mode::closed;
  // Read before fclose ends the stream: a write that failed earlier need not make the flush or the
  // close fail.
  bool bad = std::ferror(f) != 0;
  int flushed = std::fflush(f);
  int e = errno;
  int closed = std::fclose(f);
  // The error number of a failed flush is kept, as the first cause; that of fclose counts only
  // when the flush succeeded.
  if (closed != 0 && flushed == 0) e = errno;
  if (bad || flushed != 0 || closed != 0) throwErrno(e ? e : EIO, path_.string());
}

void DosFile::closeQuietly() noexcept {
  if (!f_) return;
  std::fclose(f_);
  f_ = nullptr;
  mode_ = Mode::closed;
}

void DosFile::flush() {
  if (f_ && std::fflush(f_) != 0) throwErrno(errno, path_.string());
}

int64_t DosFile::length() {
  if (!f_) throw Failure(err::badFileNameOrNumber);
  // fstat sees only what has reached the host, so bytes still buffered would be missing from the
  // length.
  flush();
  struct stat st {};
  if (fstat(fileno(f_), &st) != 0) throwErrno(errno, path_.string());
  return st.st_size;
}

bool DosFile::atEnd() {
  if (!f_) return true;
  // Looks one byte ahead and puts it back, so the next readLine starts at the same place.
  int c = std::getc(f_);
  if (c == EOF) return true;
  std::ungetc(c, f_);
  return false;
}

std::string DosFile::readLine() {
  if (mode_ != Mode::readText) throw Failure(err::badFileMode);
  std::string line;
  int c = std::getc(f_);
  // Having no byte at all is an error, while an empty line returns as "", so callers ask atEnd
  // first.
  if (c == EOF) throw Failure(err::inputPastEnd, path_.string());
  for (; c != EOF; c = std::getc(f_)) {
    // The byte after a CR is swallowed only if it is an LF: "A\rB\r\nC" gives A, B and C, the last
    // without any line end.
    if (c == '\r') {
      int next = std::getc(f_);
      if (next != '\n' && next != EOF) std::ungetc(next, f_);
      break;
    }
    if (c == '\n') break;
    line += char(c);
  }
  if (std::ferror(f_)) throwErrno(errno, path_.string());
  return line;
}

void DosFile::write(std::string_view text) {
  if (mode_ != Mode::writeText) throw Failure(err::badFileMode);
  if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f_) != text.size())
    throwErrno(errno, path_.string());
}

void DosFile::writeLine(std::string_view text) {
  write(text);
  write("\r\n");
}

void DosFile::seekTo(int64_t offset) {
  if (fseeko(f_, offset, SEEK_SET) != 0) throwErrno(errno, path_.string());
  pos_ = offset;
}

void DosFile::putByte(int64_t position, uint8_t byte) {
  if (mode_ != Mode::byteAccess) throw Failure(err::badFileMode);
  if (position < 1) throw Failure(err::badRecordNumber);
  // Bytes in sequence need no seek: after position 4, pos_ is 4 and position 5 fits. A change from
  // reading to writing always seeks, because stdio requires it between the two.
  if (position - 1 != pos_ || !lastWasWrite_) seekTo(position - 1);
  lastWasWrite_ = true;
  // One thread owns the handle: the byte paths of a transfer skip the lock.
  if (putc_unlocked(byte, f_) == EOF) throwErrno(errno, path_.string());
  ++pos_;
}

uint8_t DosFile::getByte(int64_t position) {
  if (mode_ != Mode::byteAccess) throw Failure(err::badFileMode);
  if (position < 1) throw Failure(err::badRecordNumber);
  if (position - 1 != pos_ || lastWasWrite_) seekTo(position - 1);
  lastWasWrite_ = false;
  int c = getc_unlocked(f_);
  if (c == EOF) {
    // EOF stands for a read error as well as for the end of the file; only the latter is reported
    // as input past end.
    if (std::ferror(f_)) throwErrno(errno, path_.string());
    throw Failure(err::inputPastEnd, path_.string());
  }
  ++pos_;
  return uint8_t(c);
}

}  // namespace nodus
