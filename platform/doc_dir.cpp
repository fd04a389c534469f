// The manual's folder, found from the running binary's own path so that a
// package unpacked anywhere finds the manual it brought.
#include "platform/doc_dir.h"

#include "base/version.h"

namespace nodus {

namespace fs = std::filesystem;

fs::path installedDocDir() {
  std::error_code ec;
  const fs::path binary = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    const fs::path beside = binary.parent_path().parent_path() / "share" / "doc" / "nodus";
    if (fs::is_regular_file(beside / "nodus.doc", ec)) return beside;
  }
  return kInstalledDocDir;
}

}  // namespace nodus
