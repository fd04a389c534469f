// The software TNC as a program runs it, built in one place from the device
// text: its memory, the command line's call, the radio side, and what each
// program chooses for itself (its defaults, its limits).
#pragma once
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/clock.h"
#include "tnc/radio/channel.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus {

struct TncBuild {
  // The command-line option of the device text, named in its errors.
  std::string option = "--device";
  // Empty for the simulated stations, else a radio side (tnc2/radio_device.h).
  std::string device;
  // The command line's call, which wins over the memory's; empty for none.
  std::string mycall;
  // The TNC's memory is kept under this name (one file per name).
  std::string memoryName;
  // A call the memory holds does for a radio side without `mycall`.
  bool callFromMemory = false;
  // The station's channel is served beside the TNC: a radio side without a
  // channel of its own is refused (NoChannel) before the TNC is made.
  bool channelWanted = false;
  // The defaults and the policy; the memory, the start commands and the
  // pacing are the builder's.
  TncOptions options;
};

struct BuiltTnc {
  std::unique_ptr<SoftwareTnc> tnc;
  Channel* channel = nullptr;  // the radio side's own, null when it has none
};

// A radio side whose server runs the links itself, where the channel is
// wanted.
struct NoChannel : std::runtime_error {
  NoChannel() : std::runtime_error("the radio side has no channel of its own") {}
};

// A bad device text or a missing call throws std::invalid_argument naming
// `option`; a device that cannot be reached is no error here (the radio
// side tries it again).
BuiltTnc buildTnc(Clock& clock, TncBuild build);

}  // namespace nodus
