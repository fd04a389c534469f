// The TNC's memory, as battery-backed RAM keeps a TNC-2's parameters: a small
// text file of TNC commands per TNC under $XDG_STATE_HOME/nodus/, written
// when a value changes and replayed when the TNC is switched on.
#pragma once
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

// The command lines of a memory file; none when it does not exist. A file
// that cannot be read gives none and says why in `problem`.
std::vector<std::string> readTncMemory(const std::filesystem::path& file, std::string& problem);
// Writes the lines (into a new file put in the old one's place, so that a
// crash leaves one or the other whole); false with `problem` when it cannot.
bool writeTncMemory(const std::filesystem::path& file, const std::vector<std::string>& lines,
                    std::string& problem);

}  // namespace nodus
