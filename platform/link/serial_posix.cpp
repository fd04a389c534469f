// The serial device link: opening with its lock file, termios raw 8N1 at the
// speed of the settings text, and CTS and DCD read from the modem lines.
#include "platform/link/serial_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "base/failure.h"

namespace nodus {

namespace {

// The termios constant of a speed in bit/s; B0 when the port has none.
speed_t speedCode(long speed) {
  static const std::pair<long, speed_t> kSpeeds[] = {
      {50, B50},         {75, B75},         {110, B110},       {134, B134},     {150, B150},
      {200, B200},       {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
      {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
      {57600, B57600},   {115200, B115200}, {230400, B230400},
#ifdef B460800
      {460800, B460800}, {921600, B921600},
#endif
  };
  for (const auto& [bits, code] : kSpeeds)
    if (bits == speed) return code;
  return B0;
}

// The seconds for which the modem lines read by one ioctl stay good: a byte
// at 9600 bit/s lasts about one millisecond, and a write per byte must not
// cost a system call per byte.
constexpr double kLinesFresh = 0.005;

}  // namespace

PosixSerialLink::PosixSerialLink(std::string devicePath, Clock& clock, std::string lockDir)
    : FdLink(clock), devicePath_(std::move(devicePath)), lockDir_(std::move(lockDir)) {}

void PosixSerialLink::takeLock(const std::string& device) {
  if (lockDir_.empty()) return;
  std::string path = lockDir_ + "/LCK.." + device.substr(device.rfind('/') + 1);
  for (int attempt = 0; attempt < 2; ++attempt) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      char text[16];
      int len = std::snprintf(text, sizeof text, "%10ld\n", long(getpid()));
      bool written = ::write(fd, text, size_t(len)) == len;
      ::close(fd);
      if (written)
        lockPath_ = path;
      else
        ::unlink(path.c_str());
      return;
    }
    // A lock folder we may not write to: go on without a lock, as the other
    // serial programs do.
    if (errno != EEXIST) return;
    long owner = 0;
    if (FILE* f = std::fopen(path.c_str(), "r")) {
      if (std::fscanf(f, "%ld", &owner) != 1) owner = 0;
      std::fclose(f);
    }
    if (owner > 0 && owner <= INT_MAX && (kill(pid_t(owner), 0) == 0 || errno != ESRCH))
      throw Failure(err::deviceUnavailable, devicePath_ + ": device locked by PID " + std::to_string(owner));
    ::unlink(path.c_str());  // stale: its owner is gone, or it holds no PID
  }
}

void PosixSerialLink::released() {
  watch_.reset();
  if (!lockPath_.empty()) ::unlink(lockPath_.c_str());
  lockPath_.clear();
}

void PosixSerialLink::open(const std::string& settings) {
  close();
  long speed = speedFromSettings(settings);
  speed_t code = speedCode(speed);
  if (code == B0)
    throw Failure(err::illegalFunctionCall,
                  devicePath_ + ": the port cannot use the speed in \"" + settings + "\"");

  // The lock is named after the device itself, so that a symbolic link such
  // as /dev/serial/by-id/... and the device node share one lock.
  char* real = realpath(devicePath_.c_str(), nullptr);
  if (!real) throwErrno(errno, devicePath_ + ": " + std::strerror(errno));
  std::string device = real;
  std::free(real);
  takeLock(device);

  int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int e = errno;
    released();
    throwErrno(e, devicePath_ + ": " + std::strerror(e));
  }
  auto fail = [&](int number, const std::string& why) {
    ::close(fd);
    released();
    throw Failure(number, devicePath_ + ": " + why);
  };
  termios tio{};
  if (tcgetattr(fd, &tio) != 0) fail(err::deviceUnavailable, "not a serial device");
  cfmakeraw(&tio);
  tio.c_cflag &= ~tcflag_t(CSTOPB);
  // CLOCAL: the carrier is read, not waited for. CRTSCTS: the TNC holds our
  // output with CTS when its buffer is full; without it (no CTS wire) the
  // kernel would hold it for ever.
  tio.c_cflag |= CLOCAL | CREAD;
  if (hardwareFlow())
    tio.c_cflag |= CRTSCTS;
  else
    tio.c_cflag &= ~tcflag_t(CRTSCTS);
  // VMIN 1 makes an empty non-blocking read report EAGAIN, so that a read of
  // 0 bytes always means the device is gone.
  tio.c_cc[VMIN] = 1;
  tio.c_cc[VTIME] = 0;
  cfsetispeed(&tio, code);
  cfsetospeed(&tio, code);
  termios check{};
  if (tcsetattr(fd, TCSANOW, &tio) != 0 || tcgetattr(fd, &check) != 0 || cfgetospeed(&check) != code)
    fail(err::illegalFunctionCall, "the port cannot use " + std::to_string(speed) + " bit/s");

  // A pseudo-terminal has no modem lines: it reads as a TNC that is switched
  // on and holds no connection.
  int bits = 0;
  hasModemLines_ = ioctl(fd, TIOCMGET, &bits) == 0;
  linesRead_ = -1;
  adopt(fd);
  if (hasModemLines_)
    watch_ = std::make_unique<ModemWatch>(fd, [fd] {
      int lines = 0;
      return ioctl(fd, TIOCMGET, &lines) == 0 ? lines : -1;
    });
}

int PosixSerialLink::modemLines() {
  double now = clock_.monotonicSeconds();
  const unsigned changes = watch_ ? watch_->changes() : 0;
  if (linesRead_ >= 0 && now - linesRead_ < kLinesFresh && changes == changesSeen_) return lines_;
  changesSeen_ = changes;
  if (ioctl(fd(), TIOCMGET, &lines_) != 0) vanished(devicePath_ + ": " + std::strerror(errno));
  linesRead_ = now;
  return lines_;
}

bool PosixSerialLink::lineCts() { return !hasModemLines_ || (modemLines() & TIOCM_CTS); }

bool PosixSerialLink::lineDcd() { return hasModemLines_ && (modemLines() & TIOCM_CAR); }

}  // namespace nodus
