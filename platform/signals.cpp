// Signal handlers that only set a flag; everything else happens in the
// program's own flow of control.
#include "platform/signals.h"

#include <csignal>
#include <initializer_list>

#include "platform/wakeup.h"

namespace nodus {

namespace {
volatile std::sig_atomic_t terminationFlag = 0;
volatile std::sig_atomic_t resizes = 0;

extern "C" void onTerminationSignal(int) {
  terminationFlag = 1;
  // A signal that comes between the check of the flag and the rest still
  // ends the rest.
  wakeUp();
}

struct sigaction resizeHandler {};

extern "C" void onResize(int sig, siginfo_t* info, void* context) {
  if (resizeHandler.sa_flags & SA_SIGINFO)
    resizeHandler.sa_sigaction(sig, info, context);
  else if (resizeHandler.sa_handler != SIG_DFL && resizeHandler.sa_handler != SIG_IGN)
    resizeHandler.sa_handler(sig);
  resizes = resizes + 1;
  wakeUp();
}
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

void wakeOnResize() {
  struct sigaction sa {};
  sigaction(SIGWINCH, nullptr, &sa);
  if ((sa.sa_flags & SA_SIGINFO) && sa.sa_sigaction == onResize) return;
  resizeHandler = sa;
  sa.sa_sigaction = onResize;
  sa.sa_flags = (sa.sa_flags | SA_SIGINFO) & ~SA_RESETHAND;
  sigaction(SIGWINCH, &sa, nullptr);
}

bool terminationRequested() { return terminationFlag != 0; }

void requestTermination() { terminationFlag = 1; }

unsigned resizesSoFar() { return unsigned(resizes); }

}  // namespace nodus
