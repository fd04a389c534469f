// The context every routine takes: the terminal state, the platform behind
// it, and the few run-time facts that TerminalState does not hold.
#pragma once
#include <functional>

#include "core/terminal_state.h"
#include "dos/dos_files.h"
#include "dos/shell.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/link/serial_link.h"
#include "platform/memory.h"

namespace nodus {

struct Nodus {
  Nodus(SerialLink& link, Console& con, Clock& clock, DosFiles& files, Shell& shell)
      : link(link), con(con), clock(clock), files(files), shell(shell) {}

  TerminalState st;
  SerialLink& link;
  Console& con;
  Clock& clock;
  DosFiles& files;
  Shell& shell;

  // The one file of the current transfer or capture.
  DosFile transferFile;
  // Monotonic time at which the transfer watchdog fires; negative when unarmed.
  double watchdogDeadline = -1;
  // Monotonic time at which the data phase of the current transfer began.
  double startMonotonic = 0;
  // False once the operator has left the program.
  bool running = true;
  // The free memory the status screen shows; a test sets its own figure.
  std::function<int64_t()> freeMemory = [] { return freeGeneralMemory(); };
};

}  // namespace nodus
