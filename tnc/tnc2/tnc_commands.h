// The TNC-2's commands as data: a row per command, in the TNC-2's own table
// order, with its name (the capitals are its shortest abbreviation), the
// kind and range of its argument, its default (the TNC-2's), its DISPLAY
// group, its help line and the radio sides that honour it. Help, DISPLAY,
// RESET and the TNC's memory are made from the rows, and one parser reads
// every argument.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "tnc/radio/command_row.h"
#include "tnc/radio/tnc_settings.h"
#include "tnc/tnc2/tnc_monitor.h"

namespace nodus {

// Every row, in the TNC-2's table order, which is the order of the help.
std::span<const TncCommand> tncCommands();
// The row a typed word names, in any case, abbreviated down to its capitals:
// the first row in table order whose name begins with the word (`B` is
// BEACON, `BT` BTEXT). The rows of `extra` (a radio side's own) come after
// the table's. Null if none.
const TncCommand* findTncCommand(std::string_view word, std::span<const TncCommand> extra = {});
// The name in capitals: "UNPROTO".
std::string commandName(const TncCommand& c);

// The value as the TNC-2 shows it: "CQ VIA IR0ABC", "$0D", "EVERY 0", "ON".
std::string valueText(const TncCommand& c, const TncSettings& s);
// Sets the parameter from a typed argument: empty when done, otherwise the
// answer that says why not ("?range").
std::string setValue(const TncCommand& c, std::string_view arg, TncSettings& s);
// A query's answer: the name padded to a column, then the value (a
// counter's from `counts`).
std::string queryLine(const TncCommand& c, const TncSettings& s, const HealthCounts& counts = {});
// A parameter command line ("PACLEN 200", as in the memory) applied to `s`:
// empty when done, otherwise why not ("EH?", "?range").
std::string setFromLine(std::string_view line, TncSettings& s);

// DISPLAY: a query line per parameter of `group` (0: every group), each
// ended with CR; empty for a letter that is no group.
std::string displayText(const TncSettings& s, char group, const HealthCounts& counts = {});
// `?`: the commands by their abbreviations, a few to a line, each line ended
// with CR.
std::string commandList(std::span<const TncCommand> extra);
// The argument as the help writes it: "0-255 byte, 0 = 256", "ON|OFF".
std::string argumentSyntax(const TncCommand& c);
// `? NAME`: the row's syntax, default and help, and whether radio side
// `side` honours it.
std::string helpLine(const TncCommand& c, unsigned side);

// The parameters of `s` that differ from `defaults` (those the TNC started
// with), as the command lines that set them (the TNC's memory).
std::vector<std::string> memoryLines(const TncSettings& s, const TncSettings& defaults = {});

// NODUS's own TNC: the TNC-2's defaults but for those its screen and its
// speed need (the monitor off, command mode after a disconnect, full frames,
// lines ended with CR alone, no XON/XOFF, 8-bit converse text, and an echo
// of command mode alone: its line editor shows what it sends in converse
// mode).
TncSettings nodusTncDefaults();

}  // namespace nodus
