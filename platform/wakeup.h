// The program's wake-up descriptor: what happens outside the descriptors of a
// rest (a signal, a modem-line change seen by a watcher thread, a radio side
// running in a thread of its own) writes to it, and the rest ends at once.
#pragma once

namespace nodus {

// Ends the current or the next rest. Safe in a signal handler and from any
// thread.
void wakeUp();
// The descriptor every rest watches; created on first use.
int wakeUpFd();
// Empties the descriptor after a rest, so that the next one sleeps again.
void drainWakeUps();

}  // namespace nodus
