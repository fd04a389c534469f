// Mapping of errno and std::filesystem errors onto the program's error numbers.
#include "base/failure.h"

#include <cerrno>

namespace nodus {

// Several platform errors share one number, and the default gives deviceIoError, so a caller gets
// a usable number for any value, even 0.
int errorNumberFromErrno(int e) {
  switch (e) {
    case ENOENT:
      return err::fileNotFound;
    case ENOTDIR:
      return err::pathNotFound;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
      return err::diskFull;
    case EACCES:
    case EPERM:
    case EROFS:
      return err::permissionDenied;
    case EEXIST:
      return err::fileAlreadyExists;
    case EMFILE:
    case ENFILE:
      return err::tooManyFiles;
    case ENAMETOOLONG:
    case EINVAL:
    case EILSEQ:
      return err::badFileName;
    case EISDIR:
    case ELOOP:
      return err::pathFileAccessError;
    case ENOMEM:
      return err::outOfMemory;
    case EIO:
      return err::deviceIoError;
    case ENODEV:
    case ENXIO:
    case EBUSY:
      return err::deviceUnavailable;
    case ETIMEDOUT:
      return err::deviceTimeout;
    case EPIPE:
    case ECONNRESET:
    case ECONNREFUSED:
    case ECONNABORTED:
    case ENETDOWN:
    case ENETUNREACH:
    case EHOSTUNREACH:
      return err::deviceFault;
    default:
      return err::deviceIoError;
  }
}

// In these two categories the value is an errno on POSIX. In another category the same number
// means something else, so it must not go through the table.
int errorNumberFromError(const std::error_code& ec) {
  if (ec.category() == std::generic_category() || ec.category() == std::system_category())
    return errorNumberFromErrno(ec.value());
  return err::deviceIoError;
}

// With an empty text Failure makes its own: ENOSPC alone reads "error 61".
void throwErrno(int e, const std::string& what) { throw Failure(errorNumberFromErrno(e), what); }

void throwError(const std::error_code& ec, const std::string& what) {
  // The system's message is always kept, and a given text goes before it, as in "a.txt: No such
  // file or directory".
  throw Failure(errorNumberFromError(ec), what.empty() ? ec.message() : what + ": " + ec.message());
}

}  // namespace nodus
