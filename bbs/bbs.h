// The built-in BBS: dialogue, command interpreter, archive commands and help,
// disconnect and pause.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/nodus.h"

namespace nodus {

// --- dialogue (dialogue.cpp)
// One dialogue pass: prompt, then lines until the pass ends.
void bbsPrompt(Nodus& n);
// How a handled line continues.
enum class BbsNext { readOn, prompt, passEnds };
// Reads bytes until a line is complete or the pass ends; passEnds when the
// pass is over, otherwise what the interpreter decided for the line.
BbsNext readBbsLine(Nodus& n);

// --- interpreter (interpreter.cpp)
BbsNext interpretBbsCommand(Nodus& n);
// The rule for a name a station puts after bbsDir: true when it stays inside
// the BBS folder; oneArgument also keeps it one word of a command line.
bool bbsNameAllowed(Nodus& n, std::string_view name, bool oneArgument);
// A station's words for a command that takes several names: each name must
// pass bbsNameAllowed as one word and comes back after bbsDir, each switch
// must be one the command takes (takesSwitch; none when null). Nothing when
// a word fails or there is no word.
struct BbsWords {
  std::vector<std::string> paths;
  std::vector<std::string> switches;
};
std::optional<BbsWords> bbsNameWords(Nodus& n, std::string_view names,
                                     bool (*takesSwitch)(std::string_view) = nullptr);

// --- archive commands and help (archive.cpp)
// Completes commandText for an LH line; false when refused (the station has
// been told " Comando non abilitato").
bool buildArchiveCommand(Nodus& n);
void sendBbsHelp(Nodus& n);

// --- disconnect and pause (disconnect.cpp)
void disconnectLink(Nodus& n);
// Back to command mode from converse or transparent mode (three Ctrl-C with
// guard times); a TNC already in command mode only prompts again.
void escapeToCommandMode(Nodus& n);
void pause(Nodus& n, int32_t tenths);

}  // namespace nodus
