// The device texts of the command line: which kind each scheme names, its
// parts, what is refused and how, and the call a radio side needs.
#include "tnc/tnc2/radio_device.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/clock.h"

namespace nodus::test {
namespace {

// One row of the table below. The kind is checked for each row; host, port, unit and path are
// compared only when ok is true, so in a refused row they are mere fillers.
struct Case {
  const char* text;
  bool ok;
  DeviceKind kind;
  const char* host;
  int port, unit;
  const char* path;
};

constexpr DeviceKind kAgw = DeviceKind::agw, kKissTcp = DeviceKind::kissTcp,
                     kKissSerial = DeviceKind::kissSerial, kRfc = DeviceKind::rfc2217,
                     kSerial = DeviceKind::serial;

TEST(DeviceText, TakesEachSchemeApart) {
  const Case cases[] = {
      {"", true, DeviceKind::simulated, "", 0, 0, ""},
      {"agw://127.0.0.1", true, kAgw, "127.0.0.1", 8000, 0, ""},
      {"agw://localhost:8010", true, kAgw, "localhost", 8010, 0, ""},
      {"agw://localhost:8010/2", true, kAgw, "localhost", 8010, 2, ""},
      {"agw://pi.local/1", true, kAgw, "pi.local", 8000, 1, ""},
      {"agw://[::1]:8001/0", true, kAgw, "::1", 8001, 0, ""},
      {"agw://[::1]", true, kAgw, "::1", 8000, 0, ""},
      {"agw://host/255", true, kAgw, "host", 8000, 255, ""},
      {"agw://", false, kAgw, "", 0, 0, ""},
      {"agw://host:", false, kAgw, "", 0, 0, ""},
      {"agw://host:0", false, kAgw, "", 0, 0, ""},
      {"agw://host:65536", false, kAgw, "", 0, 0, ""},
      {"agw://host/", false, kAgw, "", 0, 0, ""},
      {"agw://host/256", false, kAgw, "", 0, 0, ""},
      {"agw://host/0255", false, kAgw, "", 0, 0, ""},
      {"agw://host/x", false, kAgw, "", 0, 0, ""},
      {"agw://[::1", false, kAgw, "", 0, 0, ""},
      {"agw://[::1]x", false, kAgw, "", 0, 0, ""},
      {"agw:host", false, kAgw, "", 0, 0, ""},
      {"kiss://127.0.0.1:8001", true, kKissTcp, "127.0.0.1", 8001, 0, ""},
      {"kiss://[::1]:8001/15", true, kKissTcp, "::1", 8001, 15, ""},
      {"kiss://host", false, kKissTcp, "", 0, 0, ""},
      {"kiss://host:8001/16", false, kKissTcp, "", 0, 0, ""},
      {"kiss://host:8001/", false, kKissTcp, "", 0, 0, ""},
      {"kiss://", false, kKissTcp, "", 0, 0, ""},
      {"kiss:/dev/ttyUSB0", true, kKissSerial, "", 0, 0, "/dev/ttyUSB0"},
      {"kiss:/", true, kKissSerial, "", 0, 0, "/"},
      {"kiss:", false, kKissSerial, "", 0, 0, ""},
      {"rfc2217://127.0.0.1:2217", true, kRfc, "127.0.0.1", 2217, 0, ""},
      {"rfc2217://host", false, kRfc, "", 0, 0, ""},
      {"rfc2217:host:2217", false, kRfc, "", 0, 0, ""},
      {"/dev/ttyUSB0", true, kSerial, "", 0, 0, "/dev/ttyUSB0"},
      {"com1", true, kSerial, "", 0, 0, "com1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(deviceKind(c.text).kind, c.kind) << c.text;
    if (!c.ok) {
      EXPECT_THROW(parseDevice("--device", c.text), std::invalid_argument) << c.text;
      continue;
    }
    const DeviceText d = parseDevice("--device", c.text);
    EXPECT_EQ(d.kind, c.kind) << c.text;
    EXPECT_EQ(d.host, c.host) << c.text;
    EXPECT_EQ(d.port, c.port) << c.text;
    EXPECT_EQ(d.unit, c.unit) << c.text;
    EXPECT_EQ(d.path, c.path) << c.text;
  }
}

// Only agw: and kiss: are radio sides of the software TNC; a TNC on a line
// has none.
TEST(DeviceText, NamesTheSide) {
  // The side is compared as an unsigned number, with 0 for no radio side. The rest of the text
  // plays no part: agw:x has a side although parseDevice takes no agw text without the two
  // slashes.
  EXPECT_EQ(deviceKind("").side, unsigned(kSimSide));
  EXPECT_EQ(deviceKind("agw:x").side, unsigned(kAgwSide));
  EXPECT_EQ(deviceKind("kiss:x").side, unsigned(kKissSide));
  EXPECT_EQ(deviceKind("kiss://x").side, unsigned(kKissSide));
  EXPECT_EQ(deviceKind("rfc2217://h:1").side, 0u);
  EXPECT_EQ(deviceKind("/dev/ttyS0").side, 0u);
  EXPECT_TRUE(namesRadio("agw:"));
  EXPECT_TRUE(namesRadio("kiss:"));
  // The empty text has the simulated side, yet it does not count as naming a radio.
  EXPECT_FALSE(namesRadio(""));
  EXPECT_FALSE(namesRadio("rfc2217://h:1"));
  // The scheme counts only at the start of the text; kiss: inside a path does not.
  EXPECT_FALSE(namesRadio("/dev/kiss:0"));
}

// Gives the message makeRadio refuses with, or an empty string when it makes the radio, which is
// then discarded at once. An exception of another type is not caught here and fails the test.
std::string refusal(const std::string& option, const std::string& text, const std::string& call) {
  SystemClock clock;
  TncOptions tnc;
  try {
    makeRadio(option, text, call, clock, tnc);
  } catch (const std::invalid_argument& e) {
    return e.what();
  }
  return "";
}

// A bad text is told before a missing call, and both name the option.
TEST(DeviceText, RefusesWithTheFormAndTheCall) {
  // Both the text and the call are at fault here, so the answer shows which is checked first.
  EXPECT_EQ(refusal("--radio", "kiss:", ""),
            "bad --radio \"kiss:\": give it as kiss:/dev/ttyUSB0 or kiss://HOST:PORT[/N]");
  EXPECT_EQ(refusal("--device", "agw://h/300", "IK0ABC"),
            "bad --device \"agw://h/300\": give it as agw://HOST[:PORT][/N]");
  EXPECT_EQ(refusal("--device", "kiss://127.0.0.1:8001", ""), "--device kiss... needs --mycall CALL");
  EXPECT_EQ(refusal("--radio", "agw://127.0.0.1", ""), "--radio agw://... needs --mycall CALL");
  // parseDevice takes this path as a serial line; the refusal comes from makeRadio, because such a
  // line has no radio side.
  EXPECT_EQ(refusal("--radio", "/dev/ttyS0", "IK0ABC"),
            "bad --radio \"/dev/ttyS0\": give agw://... or kiss:...");
  try {
    parseDevice("--device", "rfc2217://h");
    // Reached only when nothing was thrown; without it a text wrongly accepted would pass
    // unnoticed.
    ADD_FAILURE() << "rfc2217://h taken";
  } catch (const std::invalid_argument& e) {
    EXPECT_STREQ(e.what(), "bad --device \"rfc2217://h\": give it as rfc2217://HOST:PORT");
  }
}

// A radio side needs no pacing of the wire to it; a call given, it is made.
TEST(DeviceText, MakesTheRadioSideUnpaced) {
  SystemClock clock;
  for (const char* text : {"kiss://127.0.0.1:8001/3", "kiss:/dev/null", "agw://127.0.0.1/1"}) {
    TncOptions tnc;
    // Pacing starts on in each fresh TncOptions, so finding it off below is the work of makeRadio.
    ASSERT_TRUE(tnc.pacing);
    // The test starts no server on these ports, so making the radio must not depend on a
    // connection being up.
    const std::unique_ptr<Radio> radio = makeRadio("--radio", text, "IK0ABC", clock, tnc);
    ASSERT_NE(radio, nullptr) << text;
    EXPECT_EQ(unsigned(radio->side()), deviceKind(text).side) << text;
    EXPECT_FALSE(tnc.pacing) << text;
  }
}

}  // namespace
}  // namespace nodus::test
