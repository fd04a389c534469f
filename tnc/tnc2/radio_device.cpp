// The table of device texts, their parsers, and the radio side a text
// makes: the AGWPE client, or the KISS radio on a serial device or over TCP.
#include "tnc/tnc2/radio_device.h"

#include <stdexcept>
#include <string_view>

#include "platform/link/rfc2217.h"
#include "platform/link/serial_posix.h"
#include "platform/link/tcp_link.h"
#include "tnc/ax25/callsign.h"
#include "tnc/radio/agw_radio.h"
#include "tnc/radio/kiss_radio.h"

namespace nodus {

namespace {

constexpr int kAgwPort = 8000;

// A trailing "/N" of at most `most` taken off `rest` into `n` (0 when there
// is none); false when it is no number or too large.
bool takeUnit(std::string& rest, int most, int& n) {
  n = 0;
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return true;
  const std::string digits = rest.substr(slash + 1);
  if (digits.empty() || digits.size() > std::to_string(most).size() ||
      digits.find_first_not_of("0123456789") != std::string::npos)
    return false;
  n = std::stoi(digits);
  rest.erase(slash);
  return n <= most;
}

// Each parser gets the text after its scheme.
bool parseNothing(std::string_view rest, DeviceText&) { return rest.empty(); }

bool parseAgw(std::string_view after, DeviceText& d) {
  if (after.substr(0, 2) != "//") return false;
  std::string rest(after.substr(2));
  if (!takeUnit(rest, 255, d.unit)) return false;
  // AGWPE's own port unless given.
  if (rest.find(':') == std::string::npos || rest.back() == ']') rest += ":" + std::to_string(kAgwPort);
  return parseHostPort(rest, d.host, d.port);
}

bool parseKissTcp(std::string_view after, DeviceText& d) {
  std::string rest(after);
  return takeUnit(rest, 15, d.unit) && parseHostPort(rest, d.host, d.port);
}

bool parsePath(std::string_view rest, DeviceText& d) {
  d.path = rest;
  return !rest.empty();
}

bool parseRfc2217(std::string_view after, DeviceText& d) {
  return parseRfc2217Url("rfc2217:" + std::string(after), d.host, d.port);
}

struct Kind {
  std::string_view scheme;  // what the text begins with
  DeviceKind kind;
  unsigned side;
  bool (*parse)(std::string_view rest, DeviceText& d);
  const char* form;      // what a bad text is told to look like
  const char* callNote;  // how the want of a call names the kind
};

// In the order they are tried: the first scheme a text begins with names it.
constexpr Kind kKinds[] = {
    {"", DeviceKind::simulated, kSimSide, parseNothing, "", ""},
    {"agw:", DeviceKind::agw, kAgwSide, parseAgw, "agw://HOST[:PORT][/N]", "agw://..."},
    {"kiss://", DeviceKind::kissTcp, kKissSide, parseKissTcp, "kiss:/dev/ttyUSB0 or kiss://HOST:PORT[/N]",
     "kiss..."},
    {"kiss:", DeviceKind::kissSerial, kKissSide, parsePath, "kiss:/dev/ttyUSB0 or kiss://HOST:PORT[/N]",
     "kiss..."},
    {"rfc2217:", DeviceKind::rfc2217, 0, parseRfc2217, "rfc2217://HOST:PORT", ""},
    {"", DeviceKind::serial, 0, parsePath, "", ""},
};

const Kind& kindOf(const std::string& text) {
  // The simulated stations are the text left empty.
  if (text.empty()) return kKinds[0];
  for (const Kind& k : kKinds)
    if (!k.scheme.empty() && text.rfind(k.scheme, 0) == 0) return k;
  return kKinds[std::size(kKinds) - 1];
}

}  // namespace

DeviceText deviceKind(const std::string& text) {
  const Kind& k = kindOf(text);
  DeviceText d;
  d.kind = k.kind;
  d.side = k.side;
  return d;
}

DeviceText parseDevice(const std::string& option, const std::string& text) {
  const Kind& k = kindOf(text);
  DeviceText d = deviceKind(text);
  if (!k.parse(std::string_view(text).substr(k.scheme.size()), d))
    throw std::invalid_argument("bad " + option + " \"" + text + "\": give it as " + k.form);
  return d;
}

bool namesRadio(const std::string& text) { return deviceKind(text).side & (kAgwSide | kKissSide); }

std::string mycallOption(const std::string& text) {
  if (std::string why = callProblem(text); !why.empty())
    throw std::invalid_argument("bad --mycall \"" + text + "\": a call " + why +
                                " (1 to 6 letters and digits, then -SSID 0-15 if any, e.g. IK0ABC-1)");
  return normalCall(text);
}

std::unique_ptr<Radio> makeRadio(const std::string& option, const std::string& text,
                                 const std::string& mycall, Clock& clock, TncOptions& tnc) {
  if (!namesRadio(text))
    throw std::invalid_argument("bad " + option + " \"" + text + "\": give agw://... or kiss:...");
  const DeviceText d = parseDevice(option, text);
  if (mycall.empty())
    throw std::invalid_argument(option + " " + kindOf(text).callNote + " needs --mycall CALL");
  // The wire to the software TNC is inside the program: nothing to pace.
  tnc.pacing = false;
  if (d.kind == DeviceKind::agw)
    return std::make_unique<AgwRadio>(std::make_unique<TcpLink>(d.host, d.port, clock), d.unit);
  KissRadio::Device device;
  if (d.kind == DeviceKind::kissTcp)
    device = [d, &clock]() -> std::unique_ptr<SerialLink> {
      return std::make_unique<TcpLink>(d.host, d.port, clock);
    };
  else
    device = [d, &clock]() -> std::unique_ptr<SerialLink> {
      return std::make_unique<PosixSerialLink>(d.path, clock);
    };
  const std::string where = d.path.empty() ? d.host + ":" + std::to_string(d.port) : d.path;
  return std::make_unique<KissRadio>(device, where, !d.path.empty(), d.unit);
}

}  // namespace nodus
