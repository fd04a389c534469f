// Reading an option's value from the command line.
#include "base/command_line.h"

#include <stdexcept>

namespace nodus {

bool optionValue(int argc, char** argv, int& i, const std::string& name, std::string& out) {
  const std::string arg = argv[i];
  const std::string prefix = name + "=";
  if (arg.rfind(prefix, 0) == 0) {
    out = arg.substr(prefix.size());
    return true;
  }
  if (arg != name) return false;
  if (i + 1 >= argc) throw std::invalid_argument(name + " needs a value");
  out = argv[++i];
  return true;
}

}  // namespace nodus
