// Small helpers many tests share: a whole file or a host command's output as
// one string, a temporary folder, loopback sockets, and the check that a
// call ends in a Failure with a given code.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/failure.h"

namespace nodus::test {

// Every byte of a file as it is on the disk; "" when it cannot be read.
std::string fileBytes(const std::filesystem::path& path);
// What a host command run by the test itself writes to its standard output.
std::string commandOutput(const std::string& command);
// A listening TCP socket on 127.0.0.1 at a port the system chose (`port`).
int listenOnLoopback(int& port);
// A TCP socket on 127.0.0.1, bound at a port the system chose but not
// listening: a connection to it is refused, and while it is held no other
// program can take the port.
int refusingOnLoopback(int& port);
// A new empty folder in the system's temporary folder ($TMPDIR), named
// stem-XXXXXX; the caller removes it.
std::filesystem::path makeTempFolder(const std::string& stem);
// Seconds as whole microseconds, to compare durations read from a clock in
// doubles: (t + 2.5) - t may be a hair below 2.5.
long long micros(double seconds);
// DEMO.TXT as the simulated demo station sends it, written out here apart
// from the station's own.
std::string demoStationFile();

// Runs call and checks that it throws a Failure with the given code; returns
// the failure's text for further checks ("" when none came). A miss is
// reported at the caller's line (the builtins, as clang 14 with GCC 12's
// library has no std::source_location).
template <class Call>
std::string expectFailure(int code, Call&& call, const char* file = __builtin_FILE(),
                          int line = __builtin_LINE()) {
  try {
    call();
  } catch (const Failure& f) {
    if (f.code != code)
      ADD_FAILURE_AT(file, line) << "Failure " << f.code << " (" << f.what() << "), expected " << code;
    return f.what();
  }
  ADD_FAILURE_AT(file, line) << "no Failure, expected " << code;
  return {};
}

}  // namespace nodus::test
