// The test clock, link and keyboard.
#include "test_platform.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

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

void TestClock::rest(WaitSet& w) {
  ++rests;
  lastDeadline = w.deadline;
  // A deadline within a microsecond past the step is reached by this rest:
  // sums of steps are inexact, and no clock splits a microsecond.
  const double to = w.deadline <= t + step + 1e-6 ? w.deadline : t + step;
  if (to == WaitSet::kNever)
    throw std::runtime_error("a rest with nothing to wake it: the program waited for ever");
  // A rest that ends at once lets no time pass; many in a row are a spin.
  if (to <= t) {
    if (++restsAtOnce > 1000)
      throw std::runtime_error("rests that end at once, over and over: the program spins");
    return;
  }
  restsAtOnce = 0;
  advanceTo(to);
}

void TestClock::advanceTo(double when) {
  t = when;
  if (t > limit) throw std::runtime_error("test clock ran past its limit: the program waited for ever");
  if (onAdvance) onAdvance();
}

void TestLink::feed(const std::string& bytes) {
  fed_ = fed_ || !bytes.empty();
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

void TestLink::linesAt(double t, bool cts, bool dcd) { lines_.emplace(t, std::pair(cts, dcd)); }

void TestLink::changeLines() {
  while (!lines_.empty() && lines_.begin()->first <= clock_.t) {
    std::tie(ctsOn, dcdOn) = lines_.begin()->second;
    lines_.erase(lines_.begin());
  }
}

void TestLink::addWaits(WaitSet& w) {
  // What is due already is queued and set, and seen by the caller once.
  service();
  if (!lines_.empty() && lines_.begin()->first <= clock_.t) {
    changeLines();
    fed_ = true;
  }
  if (std::exchange(fed_, false)) w.wakeAt(0);
  if (!timed_.empty()) w.wakeAt(timed_.begin()->first);
  if (!lines_.empty()) w.wakeAt(lines_.begin()->first);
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

void TestConsole::addWaits(WaitSet& w) {
  // A key that is there already wakes nothing: the wait may not read keys.
  if (!keys_.empty() && keys_.front().first > clock_.t) w.wakeAt(keys_.front().first);
}

std::string TestConsole::readKey() {
  if (keys_.empty() || keys_.front().first > clock_.t) return {};
  std::string k = keys_.front().second;
  keys_.pop_front();
  return k;
}

WaitSet waitsOf(SerialLink& link) {
  WaitSet w;
  link.addWaits(w);
  return w;
}

void restOnLink(Clock& clock, SerialLink& link, double seconds, int alsoFd) {
  WaitSet w = waitsOf(link);
  w.watch(alsoFd);
  w.wakeAt(clock.monotonicSeconds() + seconds);
  clock.rest(w);
}

}  // namespace nodus::test
