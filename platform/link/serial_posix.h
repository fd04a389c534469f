// The link to a TNC on a serial device (/dev/ttyUSB0 and the like): termios
// raw 8N1, the modem lines through ioctl, and a UUCP lock file so that other
// serial programs on the machine leave the port alone.
#pragma once
#include <memory>
#include <string>

#include "platform/link/fd_link.h"
#include "platform/link/modem_watch.h"

namespace nodus {

class PosixSerialLink final : public FdLink {
 public:
  // lockDir holds the UUCP lock files; an empty one takes no lock.
  PosixSerialLink(std::string devicePath, Clock& clock, std::string lockDir = "/var/lock");
  ~PosixSerialLink() override { close(); }

  void open(const std::string& settings) override;

 private:
  void received(const char* bytes, size_t size) override { queueReceived(bytes, size); }
  bool lineCts() override;
  bool lineDcd() override;
  void released() override;

  void takeLock(const std::string& device);
  int modemLines();

  std::string devicePath_;
  std::string lockDir_;
  std::string lockPath_;  // empty while no lock is held
  bool hasModemLines_ = false;
  int lines_ = 0;
  double linesRead_ = -1;  // monotonic time of the last ioctl
  // Wakes the rests when CTS or DCD changes; the lines are read anew then.
  std::unique_ptr<ModemWatch> watch_;
  unsigned changesSeen_ = 0;
};

}  // namespace nodus
