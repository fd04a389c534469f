// The radio side that a device text names, for every program that runs the
// software TNC: "agw://HOST[:PORT][/N]", "kiss:PATH", "kiss://HOST:PORT[/N]".
#pragma once
#include <memory>
#include <string>

#include "platform/clock.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus {

// The call given with --mycall, checked and in its normal form; a bad one
// throws std::invalid_argument saying what a call is.
std::string mycallOption(const std::string& text);

// True when `text` is meant for a radio side (its scheme is agw: or kiss:).
bool namesRadio(const std::string& text);

// The radio side, with the TNC's options it needs (no pacing: the wire to
// it is no serial line). A bad text or no `mycall` throws
// std::invalid_argument naming `option`, the command-line option it came with.
std::unique_ptr<Radio> makeRadio(const std::string& option, const std::string& text,
                                 const std::string& mycall, Clock& clock, TncOptions& tnc);

}  // namespace nodus
