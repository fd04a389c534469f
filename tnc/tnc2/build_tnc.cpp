// One builder of the software TNC for NODUS and nodus-tnc: the memory file
// of the device, the call from the command line or the memory, and the
// radio side of the device text.
#include "tnc/tnc2/build_tnc.h"

#include <utility>

#include "tnc/radio/sim_radio.h"
#include "tnc/tnc2/radio_device.h"
#include "tnc/tnc2/tnc_commands.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus {

namespace {
// The call the TNC's memory holds, empty for none.
std::string rememberedCall(const std::filesystem::path& memory) {
  TncSettings s;
  const std::string none = s.mycall;
  for (const std::string& line : readTncMemory(memory).lines) setFromLine(line, s);
  return s.mycall == none ? std::string() : s.mycall;
}
}  // namespace

BuiltTnc buildTnc(Clock& clock, TncBuild build) {
  TncOptions& options = build.options;
  options.memory = tncStateFile(tncStateFolder(), build.memoryName);
  if (!build.mycall.empty()) options.commands.push_back("MYCALL " + build.mycall);
  BuiltTnc built;
  std::unique_ptr<Radio> radio;
  if (build.device.empty()) {
    radio = std::make_unique<SimRadio>();
  } else {
    std::string call = build.mycall;
    if (call.empty() && build.callFromMemory) {
      call = rememberedCall(options.memory);
      if (call.empty())
        throw std::invalid_argument("--mycall is missing, and the TNC's memory holds no call");
    }
    radio = makeRadio(build.option, build.device, call, clock, options);
  }
  built.channel = radio->channel();
  if (build.channelWanted && !built.channel) throw NoChannel();
  built.tnc = std::make_unique<SoftwareTnc>(clock, std::move(radio), std::move(options));
  return built;
}

}  // namespace nodus
