// The XID parameter group: what a Direwolf offers, read back; what we answer,
// byte for byte; and fields that are not an XID group.
#include "tnc/ax25/ax25_xid.h"

#include <gtest/gtest.h>

#include <string>

namespace nodus::test {
namespace {

std::string bytes(std::initializer_list<int> list) {
  std::string s;
  for (int b : list) s += char(b);
  return s;
}

TEST(Ax25Xid, AnOfferIsReadAndOurAnswerHasTheProtocolsLayout) {
  // A 2.2 caller's XID: half duplex, REJ, SREJ and multi-SREJ, modulo 128,
  // 256-byte I fields, a window of 32, T1 of 3 s, 10 retries.
  const std::string offer = bytes({0x82, 0x80, 0x00, 0x17, 0x02, 0x02, 0x21, 0x00, 0x03, 0x03, 0x86, 0xA8,
                                   0x22, 0x06, 0x02, 0x08, 0x00, 0x08, 0x01, 0x20, 0x09, 0x02, 0x0B, 0xB8,
                                   0x0A, 0x01, 0x0A});
  Ax25Xid defaults;
  defaults.windowRx = 7;
  defaults.infoRx = 64;
  const std::optional<Ax25Xid> x = parseXid(offer, defaults);
  ASSERT_TRUE(x);
  EXPECT_TRUE(x->rej);
  EXPECT_TRUE(x->srej);
  EXPECT_EQ(x->infoRx, 256u);
  EXPECT_EQ(x->windowRx, 32);
  EXPECT_EQ(x->ackTimerMs, 3000);
  EXPECT_EQ(x->retries, 10);
  // Our answer: REJ alone, modulo 128, what we take.
  Ax25Xid ours;
  ours.windowRx = 20;
  EXPECT_EQ(encodeXid(ours), bytes({0x82, 0x80, 0x00, 0x17, 0x02, 0x02, 0x21, 0x00, 0x03, 0x03, 0x82, 0xA8,
                                    0x02, 0x06, 0x02, 0x08, 0x00, 0x08, 0x01, 0x14, 0x09, 0x02, 0x0B, 0xB8,
                                    0x0A, 0x01, 0x0A}));
  const std::optional<Ax25Xid> back = parseXid(encodeXid(ours), defaults);
  ASSERT_TRUE(back);
  EXPECT_FALSE(back->srej);
  EXPECT_EQ(back->windowRx, 20);
}

TEST(Ax25Xid, AnEmptyFieldChangesNothingAndAStrangeOneIsRefused) {
  Ax25Xid defaults;
  defaults.windowRx = 9;
  ASSERT_TRUE(parseXid("", defaults));
  EXPECT_EQ(parseXid("", defaults)->windowRx, 9);
  // Only the window named: the rest keeps the defaults.
  const std::optional<Ax25Xid> window = parseXid(bytes({0x82, 0x80, 0x00, 0x03, 0x08, 0x01, 0x05}), defaults);
  ASSERT_TRUE(window);
  EXPECT_EQ(window->windowRx, 5);
  EXPECT_EQ(window->infoRx, defaults.infoRx);
  const std::string refused[] = {
      bytes({0x81, 0x80, 0x00, 0x00}),                    // not the format of AX.25
      bytes({0x82, 0x80, 0x00}),                          // no group length
      bytes({0x82, 0x80, 0x00, 0x09, 0x08, 0x01, 0x05}),  // group longer than the field
      bytes({0x82, 0x80, 0x00, 0x03, 0x08, 0x04, 0x05}),  // value longer than the group
      bytes({0x82, 0x80, 0x00, 0x01, 0x08}),              // an identifier without a length
  };
  for (const std::string& r : refused) EXPECT_FALSE(parseXid(r, defaults)) << r.size();
}

}  // namespace
}  // namespace nodus::test
