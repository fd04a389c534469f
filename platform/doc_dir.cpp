// The manual's folders, found from the running binary's own path, so that a
// package unpacked anywhere and a binary run from its build folder find it.
#include "platform/doc_dir.h"

#include "base/version.h"

namespace nodus {

namespace fs = std::filesystem;

namespace {

bool holdsManual(const fs::path& dir) {
  std::error_code ec;
  return !dir.empty() && fs::is_regular_file(dir / kManualName, ec);
}

}  // namespace

std::optional<fs::path> DocDirs::manual(const std::optional<fs::path>& inCurrent) const {
  if (holdsManual(given)) return given / kManualName;
  if (inCurrent) return inCurrent;
  for (const fs::path& dir : shipped)
    if (holdsManual(dir)) return dir / kManualName;
  return std::nullopt;
}

std::vector<fs::path> shippedDocDirs(const fs::path& binary, const BuildTree& build,
                                     const fs::path& installed) {
  std::vector<fs::path> dirs;
  if (!binary.empty()) dirs.push_back(binary.parent_path().parent_path() / "share" / "doc" / "nodus");
  std::error_code ec;
  // equivalent(), not ==: the build folder may be reached through a link.
  if (!binary.empty() && !build.binaryDir.empty() &&
      fs::equivalent(binary.parent_path(), build.binaryDir, ec))
    dirs.push_back(build.docDir);
  dirs.push_back(installed);
  return dirs;
}

DocDirs docDirs(const fs::path& given) {
  std::error_code ec;
  const fs::path binary = fs::read_symlink("/proc/self/exe", ec);
  return {given, shippedDocDirs(ec ? fs::path() : binary, {NODUS_BUILD_DIR, NODUS_SOURCE_DOC_DIR},
                                kInstalledDocDir)};
}

}  // namespace nodus
