// The text that names where a TNC is served: scheme, address (loopback
// unless given), port (0 for any free one) and the path of a pty.
#include "platform/link/served_port.h"

#include <gtest/gtest.h>

namespace nodus {
namespace {

// Checks parseServeAt() against a table: a row holds a text, whether it is accepted, and the kind,
// host, port and path expected in the ServeAt it fills. The one test body runs once per row, and
// PrintTo() lets gtest name a failing row by its text. Accepted forms stand beside near misses, so
// a change to a default or a limit shows up in its own row.
struct ServeCase {
  const char* text;
  bool ok;
  ServeAt::Kind kind;
  const char* host;
  int port;
  const char* path;
};
void PrintTo(const ServeCase& c, std::ostream* os) { *os << c.text; }

class ServeAtText : public ::testing::TestWithParam<ServeCase> {};

TEST_P(ServeAtText, NamesTheKindAddressAndPort) {
  const ServeCase& c = GetParam();
  ServeAt at;
  ASSERT_EQ(parseServeAt(c.text, at), c.ok) << c.text;
  // A refused text is checked for the refusal alone; the other fields of its row are fillers.
  if (!c.ok) return;
  EXPECT_EQ(at.kind, c.kind);
  EXPECT_EQ(at.host, c.host);
  EXPECT_EQ(at.port, c.port);
  EXPECT_EQ(at.path, c.path);
}

using K = ServeAt::Kind;
INSTANTIATE_TEST_SUITE_P(
    Texts, ServeAtText,
    ::testing::Values(ServeCase{"rfc2217://4001", true, K::rfc2217, "127.0.0.1", 4001, ""},
                      ServeCase{"rfc2217://0.0.0.0:4001", true, K::rfc2217, "0.0.0.0", 4001, ""},
                      ServeCase{"rfc2217://127.0.0.1:0", true, K::rfc2217, "127.0.0.1", 0, ""},
                      ServeCase{"rfc2217://[::1]:2217", true, K::rfc2217, "::1", 2217, ""},
                      ServeCase{"tcp://4002", true, K::tcp, "127.0.0.1", 4002, ""},
                      ServeCase{"tcp://localhost:65535", true, K::tcp, "localhost", 65535, ""},
                      ServeCase{"agw://", true, K::agw, "127.0.0.1", 8000, ""},
                      ServeCase{"agw://8010", true, K::agw, "127.0.0.1", 8010, ""},
                      ServeCase{"agw://0.0.0.0", true, K::agw, "0.0.0.0", 8000, ""},
                      ServeCase{"agw://[::1]", true, K::agw, "::1", 8000, ""},
                      ServeCase{"agw://192.168.1.2:8001", true, K::agw, "192.168.1.2", 8001, ""},
                      ServeCase{"agw://host:", false, K::agw, "", 0, ""},
                      ServeCase{"pty:/tmp/tnc", true, K::pty, "", 0, "/tmp/tnc"},
                      ServeCase{"pty:", false, K::pty, "", 0, ""},
                      ServeCase{"tcp://65536", false, K::tcp, "", 0, ""},
                      ServeCase{"tcp://host:", false, K::tcp, "", 0, ""},
                      ServeCase{"tcp://40x1", false, K::tcp, "", 0, ""},
                      ServeCase{"rfc2217://", false, K::tcp, "", 0, ""},
                      ServeCase{"telnet://4001", false, K::tcp, "", 0, ""},
                      ServeCase{"/dev/ttyS0", false, K::tcp, "", 0, ""}));

}  // namespace
}  // namespace nodus
