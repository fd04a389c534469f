// The radio side of a device text: the AGWPE client, or the KISS radio on a
// serial device or over TCP.
#include "tnc/tnc2/radio_device.h"

#include <stdexcept>

#include "platform/link/serial_posix.h"
#include "platform/link/tcp_link.h"
#include "tnc/ax25/callsign.h"
#include "tnc/radio/agw_radio.h"
#include "tnc/radio/kiss_radio.h"

namespace nodus {

std::string mycallOption(const std::string& text) {
  if (std::string why = callProblem(text); !why.empty())
    throw std::invalid_argument("bad --mycall \"" + text + "\": a call " + why +
                                " (1 to 6 letters and digits, then -SSID 0-15 if any, e.g. IK0ABC-1)");
  return normalCall(text);
}

bool namesRadio(const std::string& text) { return text.rfind("kiss:", 0) == 0 || text.rfind("agw:", 0) == 0; }

std::unique_ptr<Radio> makeRadio(const std::string& option, const std::string& text,
                                 const std::string& mycall, Clock& clock, TncOptions& tnc) {
  const bool noCall = mycall.empty();
  if (text.rfind("kiss:", 0) == 0) {
    std::string path, host;
    int port = 0, kissPort = 0;
    if (!parseKissDevice(text, path, host, port, kissPort))
      throw std::invalid_argument("bad " + option + " \"" + text +
                                  "\": give it as kiss:/dev/ttyUSB0 or kiss://HOST:PORT[/N]");
    if (noCall) throw std::invalid_argument(option + " kiss... needs --mycall CALL");
    // The wire to the software TNC is inside the program: nothing to pace.
    tnc.pacing = false;
    KissRadio::Device device;
    if (path.empty())
      device = [host, port, &clock]() -> std::unique_ptr<SerialLink> {
        return std::make_unique<TcpLink>(host, port, clock);
      };
    else
      device = [path, &clock]() -> std::unique_ptr<SerialLink> {
        return std::make_unique<PosixSerialLink>(path, clock);
      };
    const std::string where = path.empty() ? host + ":" + std::to_string(port) : path;
    return std::make_unique<KissRadio>(device, where, !path.empty(), kissPort);
  }
  if (text.rfind("agw:", 0) == 0) {
    std::string host;
    int port = 0, radioPort = 0;
    if (!parseAgwUrl(text, host, port, radioPort))
      throw std::invalid_argument("bad " + option + " \"" + text + "\": give it as agw://HOST[:PORT][/N]");
    if (noCall) throw std::invalid_argument(option + " agw://... needs --mycall CALL");
    // The AGWPE server is no serial line: nothing to pace.
    tnc.pacing = false;
    return std::make_unique<AgwRadio>(host, port, radioPort);
  }
  throw std::invalid_argument("bad " + option + " \"" + text + "\": give agw://... or kiss:...");
}

}  // namespace nodus
