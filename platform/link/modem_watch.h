// CTS and DCD of a serial device watched from a thread of its own, so that a
// rest sleeps through quiet times and still ends when a line changes: the
// thread waits in TIOCMIWAIT or, where the driver has none, reads the lines
// four times a second, and writes the wake-up descriptor on each change.
#pragma once
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace nodus {

class ModemWatch {
 public:
  // How often the lines are read where the driver cannot wait for a change.
  static constexpr double kSlowCheck = 0.25;

  // lines() reads the modem lines (TIOCM_* bits), -1 once the device is
  // gone. TIOCMIWAIT is tried on fd; -1 reads the lines only.
  ModemWatch(int fd, std::function<int()> lines);
  ~ModemWatch();
  ModemWatch(const ModemWatch&) = delete;
  ModemWatch& operator=(const ModemWatch&) = delete;

  // Counts the changes seen; whoever keeps the lines reads them again when
  // it moves.
  unsigned changes() const { return changes_.load(std::memory_order_acquire); }

 private:
  void run();
  void changed();
  // Waits kSlowCheck, or less when stopped; false once stopped.
  bool slowWait();

  int fd_;
  std::function<int()> lines_;
  std::atomic<unsigned> changes_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> done_{false};
  std::mutex mutex_;
  std::condition_variable stopped_;
  std::thread thread_;
};

}  // namespace nodus
