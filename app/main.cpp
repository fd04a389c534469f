// nodus: the command line, the choice of the link to the TNC (a serial
// device, a serial port over RFC 2217, the software TNC on AGWPE or on the
// simulated stations), the wiring of the platform, and the ways out with the
// terminal restored.
#include <cctype>
#include <exception>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "app/app.h"
#include "base/command_line.h"
#include "base/failure.h"
#include "base/version.h"
#include "core/core.h"
#include "dos/dos_files.h"
#include "dos/dos_shell.h"
#include "platform/clock.h"
#include "platform/console/console_curses.h"
#include "platform/doc_dir.h"
#include "platform/link/rfc2217.h"
#include "platform/link/serial_posix.h"
#include "platform/link/text_carrier.h"
#include "platform/signals.h"
#include "tnc/tnc2/build_tnc.h"
#include "tnc/tnc2/radio_device.h"
#include "tnc/tnc2/tnc_commands.h"

namespace {

using namespace nodus;

// Printed on standard output for --help, and on standard error after the reason when an option is
// wrong.
const char* const kUsage =
    "Usage: nodus [--device PATH|rfc2217://HOST:PORT|agw://...|kiss:...] [--mycall CALL]\n"
    "             [--flow h|n] [--carrier dcd|text] [--yapp-block N] [--drive X=DIR]...\n"
    "             [--doc-dir DIR] [--help] [--version]\n"
    "\n"
    "A packet-radio terminal with YAPP file transfer and a small BBS.\n"
    "\n"
    "  --device PATH         the TNC on a serial device, e.g. /dev/ttyUSB0\n"
    "  --device rfc2217://HOST:PORT\n"
    "                        the TNC on a serial port served over the network (RFC 2217)\n"
    "  --device agw://HOST[:PORT][/N]\n"
    "                        a TNC-2 in software over an AGWPE server (Direwolf and other\n"
    "                        soundcard modems; port 8000 unless given), its radio port N\n"
    "                        (from 0, default 0); needs --mycall\n"
    "  --device kiss:PATH    a KISS TNC on a serial device, with NODUS's own AX.25 link;\n"
    "                        needs --mycall\n"
    "  --device kiss://HOST:PORT[/N]\n"
    "                        a KISS server over TCP (Direwolf's KISSPORT, 8001), its KISS\n"
    "                        port N (default 0); needs --mycall\n"
    "                        without --device NODUS runs on its built-in simulated TNC\n"
    "  --mycall CALL         the station's call for the software TNC, e.g. IK0ABC-1\n"
    "  --flow h|n            h: the TNC holds NODUS's output with CTS (RTS/CTS, the\n"
    "                        default); n: no flow control, CTS is not looked at, for a\n"
    "                        cable without the CTS wire\n"
    "  --carrier dcd|text    how NODUS knows that a connection is up: dcd, from the\n"
    "                        TNC's DCD line (the default); text, from the TNC's own\n"
    "                        \"*** CONNECTED to\" and \"*** DISCONNECTED\" messages, for a\n"
    "                        cable without the DCD wire\n"
    "  --yapp-block N        the YAPP data block NODUS sends, 1 to 256 bytes (default\n"
    "                        256; 255 or less for receivers that take a length byte 0\n"
    "                        for no data)\n"
    "  --drive X=DIR         DOS drive X: is the folder DIR (C: is the start folder\n"
    "                        unless given); may be repeated\n"
    "  --doc-dir DIR         the folder of the manual nodus.doc (Alt-5); without it the\n"
    "                        current folder's copy, else the one the program ships\n"
    "  --help                this text\n"
    "  --version             the version\n";

// The values here stand for options that are not given. An empty device is a valid choice:
// makeLink then builds the simulated TNC. The drives are keyed by capital letter.
struct Options {
  std::string device;
  std::string mycall;
  std::map<char, fs::path> drives;
  fs::path docDir;  // given on the command line
  bool hardwareFlow = true;
  CarrierSource carrier = CarrierSource::dcd;
  int32_t yappBlock = 256;
};

// Code 2 marks a wrong command line; a link that cannot be opened and an error while running both
// end with 1.
int usageError(const std::string& why) {
  std::cerr << "nodus: " << why << "\n" << kUsage;
  return 2;
}

// "X=DIR" with an existing folder; the letter in capitals.
bool parseDrive(const std::string& text, Options& o, std::string& why) {
  // A text shorter than two characters gives letter 0, which fails the range test before text[1]
  // is looked at. The cast is needed because toupper is undefined for negative char values.
  // "c=/tmp" gives 'C', while "C=" is refused for its missing folder.
  const char letter = text.size() >= 2 ? char(std::toupper(static_cast<unsigned char>(text[0]))) : 0;
  if (letter < 'A' || letter > 'Z' || text[1] != '=' || text.size() == 2) {
    why = "bad --drive \"" + text + "\": give it as X=DIR";
    return false;
  }
  const fs::path dir = text.substr(2);
  std::error_code ec;
  // The form with an error code returns false for a path that cannot be examined, so the user gets
  // the usual message instead of a filesystem exception.
  if (!fs::is_directory(dir, ec)) {
    why = "bad --drive \"" + text + "\": " + dir.string() + " is no folder";
    return false;
  }
  // The path is made absolute so that a later change of the current folder does not move the
  // drive. When a letter is given twice, the last one counts.
  o.drives[letter] = fs::absolute(dir, ec);
  return true;
}

// Options, or the exit code when the program ends here.
std::optional<int> parseOptions(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // The lambda holds i by reference, because optionValue moves it on when the value is a word of
    // its own. "--flow n" uses up two words, "--flow=n" one, and the loop's own step then reaches
    // the next option.
    auto value = [&](const std::string& name, std::string& out) {
      return optionValue(argc, argv, i, name, out);
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version" || arg == "-v") {
      std::cout << "nodus " NODUS_VERSION NODUS_VERSION_LETTER "\n";
      return 0;
    }
    if (value("--device", v)) {
      if (v.empty()) throw std::invalid_argument("--device needs a value");
      o.device = v;
    } else if (value("--mycall", v)) {
      o.mycall = mycallOption(v);
    } else if (value("--flow", v)) {
      if (v != "h" && v != "n") throw std::invalid_argument("bad --flow \"" + v + "\": give h or n");
      o.hardwareFlow = v == "h";
    } else if (value("--carrier", v)) {
      if (v != "dcd" && v != "text")
        throw std::invalid_argument("bad --carrier \"" + v + "\": give dcd or text");
      o.carrier = v == "dcd" ? CarrierSource::dcd : CarrierSource::text;
    } else if (value("--yapp-block", v)) {
      // The length is checked before std::stoi runs, so the conversion cannot overflow. "256"
      // passes, "0" and "257" fail the range test, and "1000" or "+5" already fail here.
      const bool digits =
          !v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos;
      if (!digits || std::stoi(v) < 1 || std::stoi(v) > 256)
        throw std::invalid_argument("bad --yapp-block \"" + v + "\": give a number from 1 to 256");
      o.yappBlock = std::stoi(v);
    } else if (value("--drive", v)) {
      std::string why;
      if (!parseDrive(v, o, why)) throw std::invalid_argument(why);
    } else if (value("--doc-dir", v)) {
      if (v.empty()) throw std::invalid_argument("--doc-dir needs a value");
      o.docDir = fs::absolute(v);
    } else {
      throw std::invalid_argument("unknown option \"" + arg + "\"");
    }
  }
  // Done after the loop so that a C: given with --drive is kept.
  if (!o.drives.count('C')) o.drives['C'] = fs::current_path();
  // No value means that the program goes on; --help and --version return 0 above, and errors leave
  // as exceptions.
  return std::nullopt;
}

// No device or a radio side: NODUS's own TNC in software; else a TNC of its
// own on a serial line.
std::unique_ptr<SerialLink> makeLink(const Options& o, Clock& clock) {
  if (deviceKind(o.device).side) {
    TncBuild build;
    build.device = o.device;
    build.mycall = o.mycall;
    // The TNC keeps its parameters per device.
    build.memoryName = o.device;
    build.options.settings = nodusTncDefaults();
    return buildTnc(clock, std::move(build)).tnc;
  }
  const DeviceText d = parseDevice("--device", o.device);
  // Held as FdLink because the flow setting below is made through that type. --flow therefore acts
  // on these two kinds of link only, and it is set before main opens the link.
  std::unique_ptr<FdLink> link;
  if (d.kind == DeviceKind::rfc2217)
    link = std::make_unique<Rfc2217Link>(d.host, d.port, clock);
  else
    link = std::make_unique<PosixSerialLink>(d.path, clock);
  link->setHardwareFlow(o.hardwareFlow);
  return link;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first so that a signal during the option reading or the opening of the link already
  // meets the program's handlers.
  installSignalHandlers();
  Options options;
  // Declared before the link and the reader, which are given this clock, so that it is destroyed
  // after them.
  SystemClock clock;
  std::unique_ptr<SerialLink> link;
  try {
    if (std::optional<int> done = parseOptions(argc, argv, options)) return *done;
    link = makeLink(options, clock);
  } catch (const std::invalid_argument& e) {
    // A device text that makeLink refuses with this exception is treated like a wrong option.
    return usageError(e.what());
  } catch (const Failure& f) {
    std::cerr << "nodus: cannot open the TNC link: " << f.what() << "\n";
    return 1;
  }
  // Every byte from the TNC passes its message reader: the carrier with
  // --carrier text, the operator's hint without.
  TextCarrierLink tnc(*link, clock, options.carrier);

  // The link must work before the screen is taken, so that a wrong device is
  // told plainly on the user's own terminal.
  try {
    // This is a first trial at a fixed speed. runProgram later calls openLink, which closes the
    // link and opens it again with the speed held in baudText.
    tnc.open("com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000");
  } catch (const Failure& f) {
    std::cerr << "nodus: cannot open the TNC link: " << f.what() << "\n";
    return 1;
  }

  // Declared outside the try so that the handlers can still restore the terminal. It stays null
  // when the failure comes before the console exists, which is why they test it.
  std::unique_ptr<CursesConsole> con;
  try {
    // The files, the shell and the record live inside the try. They are gone before the terminal
    // is restored on any path, and the console they use outlives them.
    DosFiles files(options.drives);
    con = std::make_unique<CursesConsole>();
    DosShell shell(*con, files, &tnc, docDirs(options.docDir));
    Nodus n(tnc, *con, clock, files, shell);
    n.tncMessages = &tnc;
    n.sendBlock = options.yappBlock;
    initTerminalState(n.st);
    try {
      runProgram(n);
    } catch (const ProgramTerminated&) {
      // A file that cannot be closed is reported below, like any failure.
      closeEverything(n);
    }
  } catch (const std::exception& e) {
    // The terminal is restored before the message is written; otherwise the text would land on the
    // curses screen and be lost with it.
    if (con) con->restore();
    std::cerr << "nodus: " << e.what() << "\n";
    return 1;
  } catch (const TransferAbandoned&) {
    if (con) con->restore();
    std::cerr << "nodus: a transfer was abandoned outside its recovery point\n";
    return 1;
  }
  // No null test is needed: every handler that could be reached without a console has returned.
  con->restore();
  return 0;
}
