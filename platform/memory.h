// The two free-memory figures of the status screen: memory the program can
// still obtain from the system, and the room left for its texts.
#pragma once
#include <cstdint>
#include <string>

namespace nodus {

// What the program allows its texts (buffers, lines, names, packets): twenty
// times what they hold in normal use, two review buffers at the largest
// limit of 10000 characters plus lines and names. Only a runaway line (a
// station sending without CR) comes near it, and the figure shows that.
inline constexpr int64_t kTextBudget = 1 << 20;

// Bytes the program can still obtain: the system's MemAvailable, bounded by
// the address-space limit less the address space in use, and by the limit
// less the usage of every enclosing memory cgroup (unified or version 1).
// root: the folder the /proc and /sys files are read under ("" is the
// system's own; a test gives a tree of its own).
int64_t freeGeneralMemory(const std::string& root = "");

// Room left for texts: the budget less the bytes the texts hold, never more
// than the general figure, never below 0.
int64_t freeTextSpace(int64_t textBytesHeld, int64_t generalFree);

}  // namespace nodus
