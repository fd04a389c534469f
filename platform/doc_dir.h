// Where Alt-5's manual nodus.doc is found: the folder named on the command
// line, the current folder, and the folders the program ships it in, wherever
// the binary runs from (an installed tree, its build folder).
#pragma once
#include <filesystem>
#include <optional>
#include <vector>

namespace nodus {

// The manual's name in every folder below.
inline constexpr char kManualName[] = "nodus.doc";

// A build folder and the source tree's doc/ that CMake configured it for.
struct BuildTree {
  std::filesystem::path binaryDir;
  std::filesystem::path docDir;
};

struct DocDirs {
  std::filesystem::path given;                 // --doc-dir; empty when not given
  std::vector<std::filesystem::path> shipped;  // after the current folder, in order

  // The manual to show: the given folder's, else the current folder's copy
  // (`inCurrent`, when it has one), else the first shipped folder's; none
  // when no folder holds it.
  std::optional<std::filesystem::path> manual(const std::optional<std::filesystem::path>& inCurrent) const;
};

// The folders the manual ships in for a binary at `binary`: the installed
// tree beside it (<binary>/../share/doc/nodus), the source tree's doc/ while
// the binary is in `build`'s folder, the folder it was configured to be
// installed into.
std::vector<std::filesystem::path> shippedDocDirs(const std::filesystem::path& binary, const BuildTree& build,
                                                  const std::filesystem::path& installed);
// The same for the running program.
DocDirs docDirs(const std::filesystem::path& given);

}  // namespace nodus
