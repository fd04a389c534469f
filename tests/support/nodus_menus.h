// What a user types into NODUS's menus in the end-to-end tests that drive
// the real binary in tmux, written once for all of them, and the screen and
// file checks they share.
#pragma once
#include <string>

#include "tmux_terminal.h"

namespace nodus::test {

// Whether the text (a screen) holds a match of the regular expression.
bool has(const std::string& text, const std::string& pattern);
// Bytes of every value, different for each seed, as a file to transfer.
std::string content(size_t size, int seed);

// F3: a YAPP reception ("y", or "r" for a resume from the automatic point),
// the command for the BBS ("" for none) and the name of the file.
void captureWithYapp(TmuxTerminal& term, const std::string& mode, const std::string& command,
                     const std::string& name);
// F4: a YAPP send of the named file, with no command for the BBS.
void sendWithYapp(TmuxTerminal& term, const std::string& name);
// F8: the BBS on a folder given as NODUS asks for it ("c:\bbs\").
void openBbs(TmuxTerminal& term, const std::string& folder);

}  // namespace nodus::test
