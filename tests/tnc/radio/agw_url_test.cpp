// The AGWPE client's server address: host, TCP port and radio port from the
// device text.
#include <gtest/gtest.h>

#include <string>

#include "tnc/radio/agw_radio.h"

namespace nodus::test {
namespace {

TEST(AgwUrl, ReadsHostPortAndRadioPort) {
  struct Case {
    const char* url;
    bool ok;
    const char* host;
    int port, radioPort;
  };
  const Case cases[] = {
      {"agw://127.0.0.1", true, "127.0.0.1", 8000, 0},
      {"agw://localhost:8010", true, "localhost", 8010, 0},
      {"agw://localhost:8010/2", true, "localhost", 8010, 2},
      {"agw://pi.local/1", true, "pi.local", 8000, 1},
      {"agw://[::1]:8001/0", true, "::1", 8001, 0},
      {"agw://[::1]", true, "::1", 8000, 0},
      {"agw://", false, "", 0, 0},
      {"agw://host:", false, "", 0, 0},
      {"agw://host:0", false, "", 0, 0},
      {"agw://host:65536", false, "", 0, 0},
      {"agw://host/", false, "", 0, 0},
      {"agw://host/256", false, "", 0, 0},
      {"agw://host/x", false, "", 0, 0},
      {"agw://[::1", false, "", 0, 0},
      {"agw://[::1]x", false, "", 0, 0},
      {"agw:host", false, "", 0, 0},
  };
  for (const Case& c : cases) {
    std::string host;
    // No row expects -1, so an output left unset on success fails the comparisons below.
    int port = -1, radioPort = -1;
    // A wrong verdict ends the whole test, leaving later rows unchecked.
    ASSERT_EQ(parseAgwUrl(c.url, host, port, radioPort), c.ok) << c.url;
    // Refused rows pin only the return value, not what the outputs then hold.
    if (!c.ok) continue;
    EXPECT_EQ(host, c.host) << c.url;
    EXPECT_EQ(port, c.port) << c.url;
    EXPECT_EQ(radioPort, c.radioPort) << c.url;
  }
}

}  // namespace
}  // namespace nodus::test
