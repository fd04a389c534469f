// The signals that end the program (SIGTERM, SIGHUP, SIGINT) only raise a
// flag, which the waits turn into ProgramTerminated, so that files are closed
// and the terminal restored on the way out.
#pragma once

namespace nodus {

// Installs the handlers; also ignores SIGPIPE (a dropped network link is an
// error of the write) and SIGXFSZ (a file-size limit is an error of the disk).
void installSignalHandlers();
bool terminationRequested();
// Raises the same flag for a terminal that hung up without a signal (one
// that is not the program's controlling terminal): its descriptor would
// otherwise end every rest at once.
void requestTermination();
// Keeps what handles a terminal resize (the screen library's own handler) and
// ends the rest as well, so that a resize is drawn at once, not at the next key.
void wakeOnResize();
// Resizes so far: the screen library hears of one in its handler, not on the
// terminal's descriptor, so a reader that skips a quiet terminal asks this.
unsigned resizesSoFar();

}  // namespace nodus
