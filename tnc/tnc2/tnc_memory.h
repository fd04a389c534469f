// The TNC's memory, as battery-backed RAM keeps a TNC-2's parameters: a small
// text file of TNC commands per TNC under $XDG_STATE_HOME/nodus/, replayed
// when the TNC is switched on and written, at most once a second, when a
// value changes. One program at a time keeps it: a lock file beside it.
#pragma once
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace nodus {

// $XDG_STATE_HOME/nodus, or ~/.local/state/nodus; empty when neither
// XDG_STATE_HOME nor HOME is set.
std::filesystem::path tncStateFolder();
// The name that tells one TNC from another: "simulated" for no device, else
// the device text ("agw://127.0.0.1:8000", "kiss:/dev/ttyUSB0") with every
// character that is no letter, digit, dot or dash made "_".
std::string tncKey(std::string_view device);
// The memory file of the TNC behind `device` in `folder` (empty: none).
std::filesystem::path tncStateFile(const std::filesystem::path& folder, std::string_view device);

// A line of a memory is a TNC command: longer than this it is none.
constexpr size_t kTncMemoryLongestLine = 512;

struct TncMemoryText {
  // The command lines, in order; a line too long is left empty here and its
  // number (from 1) is in tooLong.
  std::vector<std::string> lines;
  std::vector<size_t> tooLong;
  // Why the file gave nothing (it is no regular file, or cannot be read);
  // empty when it was read or does not exist.
  std::string problem;
};

// Reads a memory file, only when it is a regular file: a symbolic link, a
// folder or a device is not opened for what it holds.
TncMemoryText readTncMemory(const std::filesystem::path& file);
// Writes the lines into a new file of a name of its own in the same folder,
// made to disk and put in the old one's place, so that a crash leaves one or
// the other whole, and a link put anywhere in the folder is never written
// through; false with `problem` when it cannot.
bool writeTncMemory(const std::filesystem::path& file, const std::vector<std::string>& lines,
                    std::string& problem);

// The memory of one TNC for as long as the TNC lives: the lock taken, and
// what changes written at most once every kWriteGap seconds, the last at
// the end. A memory another program holds is read, never written.
class TncMemory {
 public:
  static constexpr double kWriteGap = 1.0;

  // An empty `file` is no memory at all.
  explicit TncMemory(std::filesystem::path file);
  ~TncMemory();
  TncMemory(const TncMemory&) = delete;
  TncMemory& operator=(const TncMemory&) = delete;

  // The file's lines as they are now.
  TncMemoryText read();
  // One line for the operator when another program holds the memory (the
  // settings are then kept only until the TNC is switched off); else empty.
  const std::string& sharedNote() const { return sharedNote_; }
  const std::filesystem::path& file() const { return file_; }

  // The lines the memory should hold from `t` on.
  void keep(std::vector<std::string> lines, double t);
  // When the next write is due (infinity: none waits).
  double deadline() const;
  // Writes what waits; a line for the operator the first time a write
  // fails, else empty.
  std::string write(double t);

 private:
  std::filesystem::path file_;
  int lock_ = -1;  // the lock file, held while we keep the memory
  std::string sharedNote_;
  std::vector<std::string> written_;  // the file's lines as last read or written
  std::vector<std::string> pending_;
  bool waiting_ = false;
  double dueAt_ = 0;
  double lastWriteAt_ = -kWriteGap;
  bool failed_ = false;  // the operator knows it cannot be written
};

}  // namespace nodus
