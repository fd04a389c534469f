// The test clock, link and keyboard.
#include "test_platform.h"

#include <cmath>

#include "base/failure.h"

namespace nodus::test {

DateTime TestClock::now() {
  long secs = long(std::floor(t)) + start.hour * 3600L + start.minute * 60L + start.second;
  DateTime d = start;
  long dayShift = secs / 86400;
  secs %= 86400;
  d.day += int(dayShift);  // good enough for tests that cross one midnight
  d.hour = int(secs / 3600);
  d.minute = int(secs / 60 % 60);
  d.second = int(secs % 60);
  return d;
}

void TestClock::waitForInput(const std::vector<int>&, int ms) { advance(ms / 1000.0); }

void TestClock::advance(double seconds) {
  t += seconds;
  if (t > limit) throw std::runtime_error("test clock ran past its limit: the program waited for ever");
  if (onAdvance) onAdvance();
}

void TestLink::feed(const std::string& bytes) {
  for (char c : bytes) queue_.push_back(uint8_t(c));
}

void TestLink::feedAt(double t, const std::string& bytes) { timed_.emplace(t, bytes); }

std::string TestLink::takeSent() {
  std::string s;
  s.swap(sent);
  sentTimes.clear();
  return s;
}

void TestLink::open(const std::string& s) {
  if (openFailure) throw Failure(openFailure);
  settings = s;
  opened = true;
}

void TestLink::service() {
  while (!timed_.empty() && timed_.begin()->first <= clock_.t) {
    feed(timed_.begin()->second);
    timed_.erase(timed_.begin());
  }
}

int TestLink::bytesWaiting() {
  service();
  return int(queue_.size());
}

uint8_t TestLink::readByte() {
  if (queue_.empty()) throw std::logic_error("readByte on an empty link queue");
  uint8_t b = queue_.front();
  queue_.pop_front();
  return b;
}

bool TestLink::write(std::string_view bytes) {
  if (!ctsOn) {
    clock_.advance(2.5);
    return false;
  }
  sent.append(bytes);
  sentTimes.insert(sentTimes.end(), bytes.size(), clock_.t);
  if (onWrite) onWrite(std::string(bytes));
  return true;
}

void TestConsole::type(const std::string& keys) {
  for (char c : keys) keys_.emplace_back(0, std::string(1, c));
}

void TestConsole::press(const std::string& key) { keys_.emplace_back(0, key); }

void TestConsole::pressAt(double t, const std::string& key) { keys_.emplace_back(t, key); }

std::string TestConsole::readKey() {
  if (keys_.empty() || keys_.front().first > clock_.t) return {};
  std::string k = keys_.front().second;
  keys_.pop_front();
  return k;
}

}  // namespace nodus::test
