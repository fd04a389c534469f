// The context every routine takes: the terminal state, the platform behind
// it, and the few run-time facts that TerminalState does not hold.
#pragma once
#include <cstdint>
#include <functional>

#include "core/terminal_state.h"
#include "dos/dos_files.h"
#include "dos/shell.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/link/serial_link.h"
#include "platform/memory.h"
#include "platform/link/text_carrier.h"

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
  // The rests so far (idleWait): a loop that sees a routine of its own rest
  // looks at the link and the keys again before it sleeps, for what came
  // while that routine did not read them.
  uint64_t rests = 0;
  // False once the operator has left the program.
  bool running = true;
  // The free memory the status screen shows; a test sets its own figure.
  std::function<int64_t()> freeMemory = [] { return freeGeneralMemory(); };

  // The reader of the TNC's connect and disconnect messages around the link,
  // when there is one: where the carrier comes from, and the operator's hint.
  TextCarrierLink* tncMessages = nullptr;
  // The data block a YAPP send uses (--yapp-block): 256 goes out with the
  // length byte 0, which some receivers read as no data.
  int32_t sendBlock = 256;
  // The length of this reception's first data block (after a resume: of the
  // first after it), 0 before it: a sender's own block size.
  int32_t firstDataBlock = 0;
};

}  // namespace nodus
