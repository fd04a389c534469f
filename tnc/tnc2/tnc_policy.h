// What the program a TNC is served to may do: the operator's limits on a
// client (its call locked, or monitoring only) and who is told of each
// parameter it changes. Kept apart from the interpreter so that the rule is
// one function, asked once per command.
#pragma once
#include <functional>
#include <string>

#include "tnc/tnc2/tnc_commands.h"

namespace nodus {

struct TncPolicy {
  // MYCALL, MYALIAS and the beacon (BTEXT, BEACON) stay as the operator set
  // them: "?locked".
  bool lockCall = false;
  // Nothing goes on the air for the program: it may monitor and ask, and
  // set the monitor's own parameters; connects, converse and transparent
  // mode, ID, the station's parameters, RESET and a station that connects
  // are refused ("?monitor only").
  bool monitorOnly = false;
  // Told "NAME value (was old)" for every parameter the program changes.
  std::function<void(const std::string&)> changed;

  // The answer that refuses command `c` (`setting`: with a value, for a
  // parameter; with an argument, for an action), or "" when it may run.
  std::string refusal(const TncCommand& c, bool setting) const;
};

}  // namespace nodus
