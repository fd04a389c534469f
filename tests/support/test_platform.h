// Test implementations of the platform: a clock the test advances (every
// wait of the program advances it), a scripted link and a scripted keyboard
// over the real screen grid, and a shell that records its command lines.
#pragma once
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "dos/shell.h"
#include "platform/clock.h"
#include "platform/console/console.h"
#include "platform/link/serial_link.h"

namespace nodus::test {

class TestClock final : public Clock {
 public:
  // Time of day at monotonic 0.
  DateTime start{2026, 12, 22, 10, 52, 7};
  double t = 0;  // monotonic seconds
  // Virtual seconds after which a wait throws, so that a test never hangs.
  double limit = 100000;

  DateTime now() override;
  double monotonicSeconds() override { return t; }
  void waitForInput(const std::vector<int>& fds, int ms) override;
  void advance(double seconds);
  // Called after every advance (for timed scripts).
  std::function<void()> onAdvance;
};

class TestLink final : public SerialLink {
 public:
  explicit TestLink(TestClock& clock) : clock_(clock) {}

  // Bytes that arrive now, or at monotonic time t.
  void feed(const std::string& bytes);
  void feedAt(double t, const std::string& bytes);
  // Everything written, and the monotonic time of each byte.
  std::string sent;
  std::vector<double> sentTimes;
  // Takes what was sent so far and clears it.
  std::string takeSent();

  bool ctsOn = true;
  bool dcdOn = true;
  bool opened = false;
  std::string settings;
  // When set, open() throws Failure with this number.
  int openFailure = 0;
  // Called after every write, with the bytes written (a scripted peer).
  std::function<void(const std::string&)> onWrite;

  void open(const std::string& settings) override;
  void close() override { opened = false; }
  bool isOpen() const override { return opened; }
  void service() override;
  int bytesWaiting() override;
  uint8_t readByte() override;
  bool write(std::string_view bytes) override;
  bool cts() override { return ctsOn; }
  bool dcd() override { return dcdOn; }

 private:
  TestClock& clock_;
  std::deque<uint8_t> queue_;
  std::multimap<double, std::string> timed_;
};

class TestConsole final : public Console {
 public:
  explicit TestConsole(TestClock& clock) : clock_(clock) {}
  // Each byte becomes one key press.
  void type(const std::string& keys);
  // One key press as DOS delivers it (use extendedKey() for F-keys).
  void press(const std::string& key);
  // A key press that becomes available at monotonic time t.
  void pressAt(double t, const std::string& key);
  bool keysLeft() const { return !keys_.empty(); }
  int beeps = 0;

  std::string readKey() override;
  void beep() override { ++beeps; }

 private:
  TestClock& clock_;
  std::deque<std::pair<double, std::string>> keys_;
};

class RecordingShell final : public Shell {
 public:
  std::vector<std::string> commands;
  Shell* forward = nullptr;  // a real shell to run them, if set
  void run(const std::string& commandLine) override {
    commands.push_back(commandLine);
    if (forward) forward->run(commandLine);
  }
};

}  // namespace nodus::test
