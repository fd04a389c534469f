// Signal handlers that only set a flag; everything else happens in the
// program's own flow of control.
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

namespace nodus {

namespace {
volatile std::sig_atomic_t terminationFlag = 0;

extern "C" void onTerminationSignal(int) { terminationFlag = 1; }
}  // namespace

void installSignalHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onTerminationSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;  // no SA_RESTART: a wait in poll() ends at once
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) sigaction(sig, &sa, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
  std::signal(SIGXFSZ, SIG_IGN);
}

bool terminationRequested() { return terminationFlag != 0; }

}  // namespace nodus
