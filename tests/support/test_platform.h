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

  // A rest moves the clock on to its deadline, but by `step` at most, so that
  // timed scripts (onAdvance) see the time pass. With a step of
  // WaitSet::kNever a rest sleeps to its deadline as the real clock does,
  // and one without a deadline is a wait for ever.
  double step = 0.01;
  // The rests so far, and the deadline of the last one.
  int rests = 0;
  double lastDeadline = WaitSet::kNever;
  int restsAtOnce = 0;  // in a row

  DateTime now() override;
  double monotonicSeconds() override { return t; }
  void rest(WaitSet& w) override;
  void advance(double seconds) { advanceTo(t + seconds); }
  void advanceTo(double when);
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
  // The modem lines change at monotonic time t.
  void linesAt(double t, bool cts, bool dcd);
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
  bool cts() override {
    changeLines();
    return ctsOn;
  }
  bool dcd() override {
    changeLines();
    return dcdOn;
  }
  // The times of what is scripted are the link's deadlines.
  void addWaits(WaitSet& w) override;

 private:
  void changeLines();

  TestClock& clock_;
  std::deque<uint8_t> queue_;
  std::multimap<double, std::string> timed_;
  std::multimap<double, std::pair<bool, bool>> lines_;
  bool fed_ = false;  // bytes came since the last rest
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
  // A key pressed later wakes the rest when it comes.
  void addWaits(WaitSet& w) override;

 private:
  TestClock& clock_;
  std::deque<std::pair<double, std::string>> keys_;
};

// What a rest waits for on this link's behalf alone.
WaitSet waitsOf(SerialLink& link);
// One rest on the link's waits and on `alsoFd`, for `seconds` at most.
void restOnLink(Clock& clock, SerialLink& link, double seconds, int alsoFd = -1);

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
