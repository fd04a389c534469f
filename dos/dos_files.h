// DOS names (drive letters, backslashes, any case) mapped onto host folders,
// and the file handle the program opens through them. Nothing outside the
// mapped folders can be reached.
#pragma once
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace nodus {

namespace fs = std::filesystem;

class DosFiles {
 public:
  // drives: letter (upper case) to host folder; C: must be present.
  explicit DosFiles(std::map<char, fs::path> drives);

  // Host path for a DOS name, relative to the current directory unless it
  // names a drive or starts with a backslash. Existing components are matched
  // without regard to case. Throws Failure 76 when the name leads outside its
  // drive (symbolic links included) or names an unmapped drive.
  fs::path resolve(std::string_view dosName) const;
  // True when resolve would succeed.
  bool reachable(std::string_view dosName) const;
  // The DOS form of a host path inside a mapped drive ("C:\TT\FILE").
  std::string dosName(const fs::path& host) const;

  // "C:\" or "C:\TT".
  std::string currentDir() const;
  char currentDrive() const { return drive_; }
  // Changes the current directory; throws Failure 76 when it is no folder.
  void changeDir(std::string_view dosPath);
  // Makes another mapped drive current ("D:"); throws Failure 76 when unmapped.
  void changeDrive(char letter);
  const std::map<char, fs::path>& drives() const { return drives_; }

  // Size in bytes of a regular file, or -1 when there is none.
  int64_t fileSize(std::string_view dosName) const;

  // The rule that keeps every name inside its drive and a station's names
  // inside the BBS folder: true when host, every symbolic link followed, stays
  // inside the canonical folder root and passes no link that leads nowhere
  // (a write through one would create its target, wherever that is).
  static bool staysInside(const fs::path& root, const fs::path& host);
  // The same for host and, when it is a folder, everything beneath it, as a
  // program that follows links while it walks the folder reaches it.
  static bool treeStaysInside(const fs::path& root, const fs::path& host);

 private:
  std::map<char, fs::path> drives_;                // canonical roots
  std::map<char, std::vector<std::string>> dirs_;  // current dir per drive, as host components
  char drive_ = 'C';
};

// The single handle of a transfer or capture: text writing, text reading, or
// byte access at 1-based positions. Buffered; errors throw Failure.
class DosFile {
 public:
  enum class Mode { closed, writeText, readText, byteAccess };

  DosFile() = default;
  DosFile(const DosFile&) = delete;
  DosFile& operator=(const DosFile&) = delete;
  ~DosFile();

  void openWriteText(const fs::path& path);   // new, empty file
  void openReadText(const fs::path& path);    // must exist
  void openByteAccess(const fs::path& path);  // created when missing, never shortened
  // Flushes and closes; a write error found here still throws.
  void close();
  // Closes without reporting errors (used where a failure is already handled).
  void closeQuietly() noexcept;

  bool isOpen() const { return mode_ != Mode::closed; }
  Mode mode() const { return mode_; }
  const fs::path& path() const { return path_; }

  int64_t length();
  // Text reading: true when no line is left.
  bool atEnd();
  // Next line without its CR LF (a lone CR or LF also ends a line).
  std::string readLine();
  // Text writing.
  void write(std::string_view text);
  void writeLine(std::string_view text);  // text + CR LF

  // Byte access, positions from 1.
  void putByte(int64_t position, uint8_t byte);
  uint8_t getByte(int64_t position);
  // Pushes buffered bytes to the disk.
  void flush();

 private:
  void openWith(const fs::path& path, const char* how, Mode mode);
  void seekTo(int64_t offset);
  std::FILE* f_ = nullptr;
  Mode mode_ = Mode::closed;
  fs::path path_;
  int64_t pos_ = 0;  // 0-based offset of the stdio position
  bool lastWasWrite_ = false;
  std::vector<char> buffer_;
};

}  // namespace nodus
