// PLACEHOLDER: the DOS command interpreter comes with the DOS commands work.
#pragma once
#include "platform/console.h"
#include "platform/dos_files.h"
#include "platform/shell.h"

namespace nodus {

class DosShell final : public Shell {
 public:
  DosShell(Console& con, DosFiles& files) : con_(con), files_(files) {}
  void run(const std::string&) override {}

 private:
  [[maybe_unused]] Console& con_;
  [[maybe_unused]] DosFiles& files_;
};

}  // namespace nodus
