// The wait at the end: the TNC keeps running (its radio side answers the
// stations) while nothing else of the program does.
#include "tncd/shutdown.h"

#include "platform/wait_set.h"

namespace nodus {

bool awaitOnAir(SoftwareTnc& tnc, Clock& clock, double seconds, const std::function<bool()>& ended) {
  const double until = clock.monotonicSeconds() + seconds;
  while (!ended() && clock.monotonicSeconds() < until) {
    WaitSet w;
    tnc.addWaits(w);
    w.wakeAt(until);
    clock.rest(w);
    tnc.service();
  }
  return ended();
}

}  // namespace nodus
