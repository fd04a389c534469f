// The memory file: where it lives, and reading and writing its lines.
#include "tnc/tnc_memory.h"

#include <cstdlib>
#include <fstream>
#include <system_error>

namespace nodus {

namespace fs = std::filesystem;

namespace {
// A memory is a few dozen short lines: anything much larger is no memory.
constexpr std::uintmax_t kMostBytes = 64 * 1024;
}  // namespace

// A variable that is set but empty counts as unset: with XDG_STATE_HOME="" and HOME=/home/op the
// folder is /home/op/.local/state/nodus. The empty path returned at the end passes through
// tncStateFile() as an empty path too.
fs::path tncStateFolder() {
  if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state) return fs::path(state) / "nodus";
  if (const char* home = std::getenv("HOME"); home && *home) return fs::path(home) / ".local/state/nodus";
  return {};
}

std::string tncKey(std::string_view device) {
  if (device.empty()) return "simulated";
  std::string key(device);
  for (char& c : key) {
    const bool keep =
        (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
    // The slash goes as well, so the key stays a single file name inside the folder:
    // "kiss:/dev/ttyUSB0" becomes "kiss__dev_ttyUSB0", stored as "kiss__dev_ttyUSB0.tnc".
    if (!keep) c = '_';
  }
  return key;
}

fs::path tncStateFile(const fs::path& folder, std::string_view device) {
  if (folder.empty()) return {};
  return folder / (tncKey(device) + ".tnc");
}

std::vector<std::string> readTncMemory(const fs::path& file, std::string& problem) {
  std::vector<std::string> lines;
  std::error_code ec;
  if (!fs::exists(file, ec)) return lines;
  const std::uintmax_t size = fs::file_size(file, ec);
  // `ec` is tested first because a failed file_size() returns the largest value, which would
  // otherwise pass for a huge file. Exactly 65536 bytes is still accepted.
  if (ec || size > kMostBytes) {
    problem = ec ? ec.message() : "too large for a TNC memory";
    return lines;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    problem = "cannot be read";
    return lines;
  }
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  // The loop ends by setting eof and fail, so only bad() tells a read error from the normal end.
  // Lines read so far are then dropped, so half a memory is never returned.
  if (in.bad()) {
    problem = "cannot be read";
    lines.clear();
  }
  return lines;
}

bool writeTncMemory(const fs::path& file, const std::vector<std::string>& lines, std::string& problem) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) {
    problem = ec.message();
    return false;
  }
  const fs::path fresh = file.string() + ".new";
  {
    std::ofstream out(fresh, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    // Flushing before the test brings out errors the buffer would hide, such as a full disk. The
    // enclosing block closes the file before it is renamed.
    out.flush();
    if (!out) {
      problem = "cannot be written";
      return false;
    }
  }
  fs::rename(fresh, file, ec);
  if (ec) {
    problem = ec.message();
    // remove() overwrites `ec`, so the message of the failed rename has to be copied first.
    fs::remove(fresh, ec);
    return false;
  }
  return true;
}

}  // namespace nodus
