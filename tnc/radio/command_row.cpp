// What a radio side needs to add commands of its own to the TNC's table.
#include "tnc/radio/command_row.h"

namespace nodus {

std::span<const TncCommand> Radio::commands() const { return {}; }

TncCommand radioCommand(std::string_view name, std::string_view help, unsigned sides) {
  TncCommand c;
  c.name = name;
  c.action = TncAction::radio;
  c.help = help;
  c.sides = sides;
  return c;
}

}  // namespace nodus
