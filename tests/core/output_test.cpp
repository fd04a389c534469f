// Link output: sendChar, sendText and sendLine, the silent retry while the
// TNC holds clear-to-send off, and a link that is not open.
#include <gtest/gtest.h>

#include "base/failure.h"
#include "core/core.h"
#include "fixture.h"
#include "helpers.h"

namespace nodus::test {
namespace {

using Output = NodusTest;

TEST_F(Output, SendTextWritesEveryCharacterAndShowsNothing) {
  st.outText = std::string("a\0b\r", 4);
  sendText(n);
  EXPECT_EQ(link.sent, std::string("a\0b\r", 4));
  EXPECT_EQ(st.txChar, "\r");
  EXPECT_EQ(con.row(), 1);
  EXPECT_EQ(con.col(), 1);
}

TEST_F(Output, SendLineShowsTheLineThenSendsItWithCr) {
  struct Case {
    std::string text;
  };
  for (const Case& c : {Case{""}, Case{" Ok invia il file ......"}}) {
    link.takeSent();
    const int row = con.row();
    st.outText = c.text;
    sendLine(n);
    EXPECT_EQ(link.sent, c.text + "\r");
    EXPECT_EQ(st.outText, c.text + "\r");
    EXPECT_EQ(con.rowText(row).substr(0, c.text.size() + 1), c.text + " ");
    EXPECT_EQ(con.row(), row + 1);
    EXPECT_EQ(con.col(), 1);
  }
}

TEST_F(Output, DeviceTimeOutRetriesTheSameCharacterSilently) {
  // CTS drops for ten seconds in the middle of a text.
  link.onWrite = [&](const std::string& b) {
    if (b == "b") link.ctsOn = false;
  };
  clock.onAdvance = [&] {
    if (clock.t >= 10) link.ctsOn = true;
  };
  st.outText = "abc";
  sendText(n);
  EXPECT_EQ(link.sent, "abc");
  EXPECT_GE(link.sentTimes[2], 10.0);
  EXPECT_LT(link.sentTimes[2], 10.1);
  EXPECT_EQ(screen(), std::string(24, '\n'));
}

TEST_F(Output, ALinkThatClosesWhileTheTncHoldsOffEndsTheRetry) {
  link.ctsOn = false;
  clock.onAdvance = [&] {
    if (clock.t > 20) link.opened = false;  // the adapter was pulled out
  };
  st.txChar = "x";
  expectFailure(err::deviceUnavailable, [&] { sendChar(n); });
  EXPECT_EQ(link.sent, "");
  EXPECT_LT(clock.t, 25);
}

TEST_F(Output, AClosedLinkIsAFailureNotAWrite) {
  link.opened = false;
  st.txChar = "x";
  expectFailure(err::deviceUnavailable, [&] { sendChar(n); });
  EXPECT_EQ(link.sent, "");
}

}  // namespace
}  // namespace nodus::test
