// One stream of the TNC-2 (A to J, as USERS and STREAMSW name them): the
// connection it holds or the connect it has under way, whom to, and what
// waits to go on it.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "tnc/radio/radio.h"
#include "tnc/radio/tnc_settings.h"
#include "tnc/tnc2/packetiser.h"

namespace nodus {

// The streams a TNC-2 of the 1.1.x releases has.
constexpr size_t kStreams = 10;

struct TncStream {
  Connection conn = kNoConnection;  // the connection, or the connect in progress
  bool connecting = false, disconnecting = false;
  Path connectingTo;
  std::string peer;  // the connected station; empty while none
  Path path;         // with the digipeaters between
  // Packets typed while the connect is under way, for the link once up.
  std::vector<std::string> held;
  size_t heldBytes = 0;
  // Transparent bytes for the link, not yet in a packet.
  Packetiser gather;

  bool inUse() const { return conn != kNoConnection; }
  bool linked() const { return !peer.empty(); }
  // Whether the stream holds `call`, connected or connecting.
  bool holds(const std::string& call) const;
  // As C alone answers: "Link state is: CONNECTED to IK0ABC VIA IR0DIG".
  std::string linkState() const;
};

// The stream's letter, A for the first.
inline char streamLetter(size_t stream) { return char('A' + stream); }

}  // namespace nodus
