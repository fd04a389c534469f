// A row of the TNC's command table: the one type the TNC-2's own table
// (tnc/tnc2/tnc_commands.h) and a radio side's commands of its own
// (`Radio::commands`) are written in.
#pragma once
#include <string>
#include <string_view>
#include <variant>

#include "tnc/radio/radio.h"
#include "tnc/radio/tnc_settings.h"

namespace nodus {

struct HealthCounts;

enum class ArgKind {
  action,
  number,
  hex,
  onOff,
  everyAfter,
  call,
  alias,
  path,
  text,
  choice,
  callList,  // up to eight calls (LCALLS)
  charList,  // up to four characters by their codes (MFILTER)
  counter    // a health counter: shown, never set
};

// What a command that sets no parameter does; the interpreter runs it.
enum class TncAction {
  none,
  connect,
  disconnect,
  converse,
  trans,
  daytime,
  display,
  reset,
  restart,
  mheard,
  mhclear,
  status,
  cstatus,
  id,
  help,
  inert,  // a TNC-2 command with no meaning here: taken, and it says so
  radio   // a command of the radio side's own
};

using SettingField =
    std::variant<std::monostate, int TncSettings::*, bool TncSettings::*, std::string TncSettings::*,
                 Path TncSettings::*, EveryAfter TncSettings::*, ZeroMeans TncSettings::*>;

struct TncCommand {
  std::string_view name;  // "UNproto": the capitals are the shortest abbreviation
  ArgKind kind = ArgKind::action;
  SettingField field;  // the parameter it sets; none for an action
  TncAction action = TncAction::none;
  int low = 0, high = 0;               // numbers and timers: the range; text: the most characters
  std::string_view unit;               // "x 10 ms", "s"; a choice: its words, "CONVERS|TRANS"
  std::string_view byDefault;          // the default as it is typed
  char group = 0;                      // DISPLAY's group: A C I L M T; 0 for an action
  unsigned sides = kEverySide;         // where it takes effect; elsewhere it is only kept
  std::string_view help;               // one short line
  int HealthCounts::*count = nullptr;  // a counter's
};

// A row of a radio side's own command (TncAction::radio).
TncCommand radioCommand(std::string_view name, std::string_view help, unsigned sides);

}  // namespace nodus
