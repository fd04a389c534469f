// The command interpreter behind runShell: one DOS command line, run to its
// end. Not a host shell; see dos_shell.h for the real one.
#pragma once
#include <string>

namespace nodus {

class Shell {
 public:
  virtual ~Shell() = default;
  // Runs one command line and waits for it. Output without redirection goes
  // onto the program's screen.
  virtual void run(const std::string& commandLine) = 0;
};

}  // namespace nodus
