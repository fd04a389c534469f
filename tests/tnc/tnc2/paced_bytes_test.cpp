// The paced byte queue against the plain model it replaces, a time stamp per
// byte: the same times and order for pushes that follow on a busy wire, come
// after a pause, or are not paced at all, and the same taken from the front.
#include "tnc/tnc2/paced_bytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <utility>

namespace nodus::test {
namespace {

struct Push {
  std::string bytes;
  double t, byteTime;
  size_t popAfter;  // bytes taken from the front after this push
};

TEST(PacedBytes, GivesEachByteTheTimeOfAStampPerByte) {
  const std::vector<std::vector<Push>> scripts = {
      {{"abc", 0, 0.01, 0}, {"de", 0.005, 0.01, 1}, {"f", 1, 0.01, 2}, {"gh", 1, 0.01, 0}},
      {{"unpaced", 0, 0, 3}, {"later", 5, 0, 0}, {"x", 2, 0, 4}},
      {{"a", 0, 0.001, 1}, {"b", 0, 0.001, 0}, {"cdef", 0.5, 0.002, 2}, {"g", 0.5, 0.001, 0}},
  };
  for (const auto& script : scripts) {
    PacedBytes q;
    std::deque<std::pair<double, char>> model;
    double freeAt = 0;
    for (const Push& p : script) {
      q.push(p.bytes, p.t, p.byteTime);
      for (char c : p.bytes) {
        freeAt = std::max(freeAt, p.t) + p.byteTime;
        model.emplace_back(freeAt, c);
      }
      for (size_t i = 0; i < p.popAfter && !model.empty(); ++i) {
        EXPECT_EQ(q.front(), uint8_t(model.front().second));
        EXPECT_DOUBLE_EQ(q.frontAt(), model.front().first);
        q.pop();
        model.pop_front();
      }
      ASSERT_EQ(q.size(), model.size());
      EXPECT_DOUBLE_EQ(q.freeAt(), freeAt);
      for (size_t i = 0; i < model.size(); ++i) EXPECT_DOUBLE_EQ(q.at(i), model[i].first) << i;
    }
    std::string rest;
    while (!q.empty()) {
      rest += char(q.front());
      q.pop();
    }
    std::string expected;
    for (const auto& [at, c] : model) expected += c;
    EXPECT_EQ(rest, expected);
  }
}

// A wake-up at the time the queue gives for its last byte finds that byte
// due, however many bytes were taken before it or pushed behind it.
TEST(PacedBytes, TheLastBytesTimeIsTheSameAsItsTimeAtTheFront) {
  const double byteTime = 10.0 / 9600;
  PacedBytes q;
  q.push(std::string(6000, 'a'), 0.3, byteTime);
  q.push(std::string(5000, 'b'), 1.0, byteTime);  // behind the first, on a busy wire
  const size_t last = q.size() - 1;
  const double lastAt = q.at(last);
  EXPECT_EQ(lastAt, q.freeAt());
  while (q.size() > 1) q.pop();
  EXPECT_EQ(q.frontAt(), lastAt);
  EXPECT_EQ(q.front(), uint8_t('b'));
}

}  // namespace
}  // namespace nodus::test
