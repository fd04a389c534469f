// The command line's options as both programs read them: "--name=value" or
// "--name value". Kept apart from the programs so that each main holds only
// its own options.
#pragma once
#include <string>

namespace nodus {

// True when argv[i] is the option `name`; `out` then holds its value and `i`
// stands on the last word taken. Throws std::invalid_argument when the value
// is missing.
bool optionValue(int argc, char** argv, int& i, const std::string& name, std::string& out);

}  // namespace nodus
