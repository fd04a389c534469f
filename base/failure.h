// The program's error numbers and the failures that carry them: a failed
// operation with its number, caught only at the recovery points, and the end
// of the program after a signal; and the one place where platform errors
// become error numbers.
#pragma once
#include <stdexcept>
#include <string>
#include <system_error>

namespace nodus {

// Error numbers shown to the operator and to stations.
namespace err {
inline constexpr int illegalFunctionCall = 5;
inline constexpr int overflow = 6;
inline constexpr int outOfMemory = 7;
inline constexpr int outOfTextSpace = 14;
inline constexpr int deviceTimeout = 24;
inline constexpr int deviceFault = 25;
inline constexpr int badFileNameOrNumber = 52;
inline constexpr int fileNotFound = 53;
inline constexpr int badFileMode = 54;
inline constexpr int fileAlreadyOpen = 55;
inline constexpr int deviceIoError = 57;
inline constexpr int fileAlreadyExists = 58;
inline constexpr int diskFull = 61;
inline constexpr int inputPastEnd = 62;
inline constexpr int badRecordNumber = 63;
inline constexpr int badFileName = 64;
inline constexpr int tooManyFiles = 67;
inline constexpr int deviceUnavailable = 68;
inline constexpr int commBufferOverflow = 69;
inline constexpr int permissionDenied = 70;
inline constexpr int diskNotReady = 71;
inline constexpr int diskMediaError = 72;
inline constexpr int pathFileAccessError = 75;
inline constexpr int pathNotFound = 76;
}  // namespace err

struct Failure : std::runtime_error {
  explicit Failure(int code, const std::string& what = {})
      : std::runtime_error(what.empty() ? "error " + std::to_string(code) : what), code(code) {}
  int code;
};

// Thrown from the waits once SIGTERM, SIGHUP or SIGINT has arrived, so that
// files are closed and the terminal restored on the way out.
struct ProgramTerminated {};

// The one place where platform errors become the program's error numbers.
int errorNumberFromErrno(int e);
int errorNumberFromError(const std::error_code& ec);
[[noreturn]] void throwErrno(int e, const std::string& what = {});
[[noreturn]] void throwError(const std::error_code& ec, const std::string& what = {});

}  // namespace nodus
