// A stream's link state as the TNC-2 tells it.
#include "tnc/tnc2/tnc_stream.h"

#include "tnc/tnc2/tnc_commands.h"

namespace nodus {

bool TncStream::holds(const std::string& call) const {
  return inUse() && (peer == call || (connecting && connectingTo.call == call));
}

std::string TncStream::linkState() const {
  if (connecting) return "Link state is: CONNECT in progress";
  if (disconnecting) return "Link state is: DISCONNECT in progress";
  if (peer.empty()) return "Link state is: DISCONNECTED";
  return "Link state is: CONNECTED to " + pathText(path);
}

}  // namespace nodus
