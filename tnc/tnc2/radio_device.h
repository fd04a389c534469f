// The kinds of device text a program's command line names its TNC with, in
// one table: each scheme with the side it stands for and its parser, and the
// radio side of the software TNC made from a text that names one.
#pragma once
#include <memory>
#include <string>

#include "platform/clock.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus {

enum class DeviceKind {
  simulated,   // "": the software TNC on the simulated stations
  agw,         // "agw://HOST[:PORT][/N]": the software TNC on an AGWPE server
  kissTcp,     // "kiss://HOST:PORT[/N]": the software TNC on a KISS server
  kissSerial,  // "kiss:PATH": the software TNC on a KISS TNC on a serial device
  rfc2217,     // "rfc2217://HOST:PORT": a TNC on a serial port over the network
  serial,      // anything else: a TNC on a serial device
};

// A device text taken apart.
struct DeviceText {
  DeviceKind kind = DeviceKind::simulated;
  // The software TNC's radio side; 0 for a TNC of its own on a line.
  unsigned side = kSimSide;
  std::string path;  // a serial device
  std::string host;
  int port = 0;
  int unit = 0;  // the AGWPE radio port or the KISS port N
};

// The kind and side a text names by its scheme alone.
DeviceText deviceKind(const std::string& text);
// The whole text taken apart; a text its scheme's parser refuses throws
// std::invalid_argument naming `option`, the command-line option it came
// with, and the form the scheme wants.
DeviceText parseDevice(const std::string& option, const std::string& text);

// True when `text` names a radio side of the software TNC (agw: or kiss:).
bool namesRadio(const std::string& text);

// The call given with --mycall, checked and in its normal form; a bad one
// throws std::invalid_argument saying what a call is.
std::string mycallOption(const std::string& text);

// The radio side of a text that names one (agw: or kiss:), with the TNC's
// options it needs (no pacing: the wire to it is no serial line). A bad
// text or no `mycall` throws std::invalid_argument naming `option`.
std::unique_ptr<Radio> makeRadio(const std::string& option, const std::string& text,
                                 const std::string& mycall, Clock& clock, TncOptions& tnc);

}  // namespace nodus
