// The signals that end the program (SIGTERM, SIGHUP, SIGINT) only raise a
// flag, which the waits turn into ProgramTerminated, so that files are closed
// and the terminal restored on the way out.
#pragma once

namespace nodus {

// Installs the handlers; also ignores SIGPIPE (a dropped network link is an
// error of the write) and SIGXFSZ (a file-size limit is an error of the disk).
void installSignalHandlers();
bool terminationRequested();

}  // namespace nodus
