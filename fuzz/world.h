// The ground every fuzz target stands on: a NODUS on the test platform over a
// scratch drive C: with a BBS folder, beside a sentinel folder that holds a
// secret and that nothing a station or a command line does may reach.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/nodus.h"
#include "dos/dos_shell.h"
#include "test_platform.h"

namespace nodus::fuzz {

namespace fs = std::filesystem;

// What the sentinel folder holds: it must never appear on the link or in a
// file of the drive.
inline constexpr const char* kOutsideSecret = "OUTSIDE-SECRET-7f3a9c0e";
// A file of the working folder outside the BBS folder: only a station in
// remote DOS mode may see it.
inline constexpr const char* kDrivePrivate = "DRIVE-PRIVATE-41b2d7";

// Reads the fuzz input front to back; past its end every read gives 0.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }
  size_t remaining() const { return size_ - at_; }
  std::string rest() {
    std::string r(reinterpret_cast<const char*>(data_) + at_, size_ - at_);
    at_ = size_;
    return r;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// How a station's script ends once every byte of it has been taken.
enum class Ending { carrierDrops, escape, silence };

class World {
 public:
  World();
  ~World();

  // A fresh drive and a fresh NODUS for one input; `extra` adds files to the
  // drive (DOS-style relative names with '/' between folders).
  void reset(const std::map<std::string, std::string>& extra = {});
  // The station's bytes, given `pace` at a time whenever NODUS waits with an
  // empty receive queue (0: all at once).
  void script(std::string bytes, size_t pace, Ending ending);
  // Text the station or the operator gave: a secret found in it is no leak.
  void told(const std::string& text) { told_ += text; }
  // Runs the routine until the script is over and the program is told to
  // stop, as a termination signal would; then closes what main() closes.
  void run(const std::function<void(Nodus&)>& routine);

  // Called at every wait and every write of NODUS (for per-target records).
  std::function<void()> observe;

  // Files of the drive as they were after reset(), by host path.
  const std::map<fs::path, std::string>& originalDrive() const { return original_; }
  std::map<fs::path, std::string> driveNow() const;

  // The checks every target makes: the sentinel folder and everything beside
  // the drive untouched, the outside secret nowhere on the link, the screen or
  // the drive, and no descriptor left open.
  void checkOutsideUntouched() const;
  void checkNotSent(const char* secret) const;
  void checkNoOutsideSecret() const;
  void checkNoDescriptorLeft() const;
  // Every path argument an external program was started with lies inside
  // `allowed` (the drive, or the BBS folder), apart from the archive
  // "0.lzh" of the working folder.
  void checkProgramArguments(const fs::path& allowed) const;

  fs::path root, drive, bbs, outside;
  std::unique_ptr<test::TestClock> clock;
  std::unique_ptr<test::TestLink> link;
  std::unique_ptr<test::TestConsole> con;
  std::unique_ptr<test::RecordingShell> shell;
  // The real DOS shell behind the recording one.
  std::unique_ptr<DosShell> dosShell;
  std::unique_ptr<DosFiles> files;
  std::unique_ptr<Nodus> nodus;

 private:
  void onWait();
  std::map<fs::path, std::string> snapshot(const fs::path& top, bool skipDrive) const;

  // Stand-ins for the archiver and the speech program, found first on PATH:
  // they only log their name, folder and arguments, NUL-separated, each
  // start closed by a 0x01.
  fs::path programs_, programLog_;
  std::map<fs::path, std::string> beside_;
  std::map<fs::path, std::string> original_;
  bool knows(const char* secret) const { return told_.find(secret) != std::string::npos; }
  std::string told_;
  std::string script_;
  size_t scriptAt_ = 0;
  size_t pace_ = 0;
  Ending ending_ = Ending::carrierDrops;
  double lastFeed_ = 0;
  double endedAt_ = -1;
};

// Fails the run (libFuzzer records the input) when a property is broken.
[[noreturn]] void broken(const std::string& what);

// The one world of a fuzz target, made at its first input.
World& world();

// Deterministic contents for the files of a target.
std::string pattern(size_t size, uint8_t seed);

// Heap bytes in use now, as the sanitizer's allocator counts them.
size_t heapInUse();
// Breaks the run when the heap has grown beyond `bound` bytes since `base`:
// the check of the targets that feed an input over and over as a flood.
void checkHeap(size_t base, size_t bound, const std::string& where);
// The input said over and over, `total` bytes of it in all.
std::string flood(const std::string& input, size_t total);

}  // namespace nodus::fuzz
