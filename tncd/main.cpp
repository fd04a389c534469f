// nodus-tnc: the command line, the software TNC on its radio side, and the
// port it is served on; ends cleanly on SIGTERM or SIGINT.
#include <cstdlib>
#include <iostream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "base/command_line.h"
#include "base/failure.h"
#include "base/version.h"
#include "platform/clock.h"
#include "platform/link/served_port.h"
#include "platform/signals.h"
#include "tnc/agw/agw_server.h"
#include "tnc/ax25/callsign.h"
#include "tnc/tnc2/build_tnc.h"
#include "tnc/tnc2/radio_device.h"
#include "tnc/tnc2/software_tnc.h"
#include "tncd/agw_service.h"
#include "tncd/serve.h"
#include "tncd/shutdown.h"

namespace {

using namespace nodus;

// Goes to standard output for --help, and to standard error below the reason when usageError()
// reports a bad command line.
const char* const kUsage =
    "Usage: nodus-tnc --radio agw://HOST[:PORT][/N]|kiss:PATH|kiss://HOST:PORT[/N]\n"
    "                 [--mycall CALL] --serve rfc2217://[ADDR:]PORT|tcp://[ADDR:]PORT|pty:PATH\n"
    "                 [--serve agw://[ADDR][:PORT]] [--agw-calls CALL,...]\n"
    "                 [--allow ADDR[/BITS][,...]] [--lock-call] [--monitor-only] [--idle S]\n"
    "                 [-v] [--help] [--version]\n"
    "\n"
    "NODUS's TNC-2 in software, served to any program that speaks to a TNC-2.\n"
    "\n"
    "  --radio agw://HOST[:PORT][/N]\n"
    "                        an AGWPE server (Direwolf and other soundcard modems; port\n"
    "                        8000 unless given), its radio port N (from 0, default 0)\n"
    "  --radio kiss:PATH     a KISS TNC on a serial device, with NODUS's own AX.25 link\n"
    "  --radio kiss://HOST:PORT[/N]\n"
    "                        a KISS server over TCP (Direwolf's KISSPORT, 8001), its KISS\n"
    "                        port N (default 0)\n"
    "  --mycall CALL         the station's call, e.g. IK0ABC-1; needed until the TNC's\n"
    "                        memory holds one (MYCALL typed at cmd:), and it wins\n"
    "  --serve rfc2217://[ADDR:]PORT\n"
    "                        a serial port over the network (RFC 2217): CTS while the\n"
    "                        radio side is up, DCD while a connection holds\n"
    "  --serve tcp://[ADDR:]PORT\n"
    "                        the plain byte stream, for emulators whose serial port is\n"
    "                        a TCP connection\n"
    "                        ADDR is 127.0.0.1 unless given: whoever reaches the port\n"
    "                        transmits with your call\n"
    "  --serve pty:PATH      a pseudo-terminal whose far end appears at PATH (no modem\n"
    "                        lines: NODUS on it wants --flow n --carrier text)\n"
    "  --serve agw://[ADDR][:PORT]\n"
    "                        AGWPE (port 8000 unless given) for any number of programs\n"
    "                        at once, on the same station and channel as the TNC-2; a\n"
    "                        KISS radio only. ADDR is 127.0.0.1 unless given: whoever\n"
    "                        reaches the port transmits with any call it registers\n"
    "  --agw-calls CALL,...  the calls AGWPE clients may register and send from\n"
    "                        (IK0ABC: any SSID of it); none given: any\n"
    "  --allow ADDR[/BITS][,...]\n"
    "                        only clients from these addresses or networks; others\n"
    "                        are closed at once and logged\n"
    "  --lock-call           a client cannot change MYCALL, MYALIAS, BTEXT or BEACON\n"
    "                        (the TNC answers ?locked), nor RESET them\n"
    "  --monitor-only        a client may monitor and query, not transmit: connects,\n"
    "                        converse, transparent mode, ID and every parameter but\n"
    "                        the monitor's are refused (?monitor only), and a station\n"
    "                        that connects is let go\n"
    "  --idle S              a client that sends nothing for S seconds is let go\n"
    "  -v                    log more: the speed each client sets, besides clients,\n"
    "                        the parameters they set, the radio side and\n"
    "                        connections\n"
    "  --help                this text\n"
    "  --version             the version\n";

// What parseOptions() gathers. The radio and serve texts are kept as typed; main() checks them
// afterwards, before it builds the TNC.
struct Options {
  std::string radio, mycall;
  std::vector<std::string> serve, agwCalls;
  bool verbose = false;
  ServeLimits limits;
  bool lockCall = false, monitorOnly = false;
};

// Cuts the text at its commas, checks each piece with callProblem() and keeps it in the form
// normalCall() gives. The first bad call throws std::invalid_argument, so no partial list comes
// back.
std::vector<std::string> splitCalls(const std::string& text) {
  std::vector<std::string> calls;
  for (size_t at = 0; at <= text.size();) {
    // With no further comma, find() gives npos and min() turns that into the end of the text. For
    // "IK0ABC,IK0ABC-1" the cuts fall at 6 and 15; `at` then becomes 16, past the size of 15, and
    // the loop ends.
    const size_t comma = std::min(text.find(',', at), text.size());
    const std::string call = text.substr(at, comma - at);
    if (!callProblem(call).empty()) throw std::invalid_argument("bad call \"" + call + "\" in --agw-calls");
    if (!call.empty()) calls.push_back(normalCall(call));
    at = comma + 1;
  }
  return calls;
}

// Exit code 2 marks a command line that cannot be used; a Failure while starting or running gives
// 1.
int usageError(const std::string& why) {
  std::cerr << "nodus-tnc: " << why << "\n" << kUsage;
  return 2;
}

// Options, or the exit code when the program ends here.
std::optional<int> parseOptions(int argc, char** argv, Options& o) {
  // Options are taken from left to right and the required ones are checked only after the loop, so
  // --help and --version work without --radio or --serve. An option in error before them still
  // throws first.
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&](const std::string& name, std::string& out) {
      return optionValue(argc, argv, i, name, out);
    };
    std::string v;
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--version") {
      std::cout << "nodus-tnc " NODUS_VERSION NODUS_VERSION_LETTER "\n";
      return 0;
    }
    if (arg == "-v" || arg == "--verbose") {
      o.verbose = true;
    } else if (value("--radio", v)) {
      o.radio = v;
    } else if (value("--mycall", v)) {
      o.mycall = mycallOption(v);
    } else if (value("--serve", v)) {
      // Each --serve adds to the list, while a repeated --radio, --mycall, --agw-calls or --idle
      // replaces the earlier value.
      o.serve.push_back(v);
    } else if (value("--agw-calls", v)) {
      o.agwCalls = splitCalls(v);
    } else if (value("--allow", v)) {
      if (!o.limits.allow.parse(v))
        throw std::invalid_argument("bad --allow \"" + v + "\": give ADDR[/BITS][,ADDR[/BITS]...]");
    } else if (value("--idle", v)) {
      char* end = nullptr;
      const double s = std::strtod(v.c_str(), &end);
      // The whole text must be a number: "30" and "2.5" pass, "30s" and "0" do not. The range is
      // written as a negated condition so that NaN, for which every comparison is false, is
      // refused too. The upper bound also keeps the value within an int, to which TncService
      // converts it for its log.
      if (v.empty() || *end != '\0' || !(s > 0 && s <= 1e7))
        throw std::invalid_argument("bad --idle \"" + v + "\": give the seconds");
      o.limits.idle = s;
    } else if (arg == "--lock-call") {
      o.lockCall = true;
    } else if (arg == "--monitor-only") {
      o.monitorOnly = true;
    } else {
      throw std::invalid_argument("unknown option \"" + arg + "\"");
    }
  }
  if (o.radio.empty()) throw std::invalid_argument("--radio is missing");
  if (o.serve.empty()) throw std::invalid_argument("--serve is missing");
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  // Comes first so that the handlers are already in place while the TNC is built and the ports are
  // opened, which happens before TncService::run() begins to ask for a termination request.
  installSignalHandlers();
  Options o;
  // Declared before `tnc`, and so destroyed after it: the TNC is built on this clock.
  SystemClock clock;
  std::unique_ptr<SoftwareTnc> tnc;
  Channel* channel = nullptr;
  std::optional<ServeAt> tnc2;
  std::vector<ServeAt> agw;
  try {
    // A value means that the program ends here, as after --help; nullopt means that the options
    // are complete and the start goes on.
    if (std::optional<int> done = parseOptions(argc, argv, o)) return *done;
    for (const std::string& text : o.serve) {
      ServeAt at;
      if (!parseServeAt(text, at))
        throw std::invalid_argument(
            "bad --serve \"" + text +
            "\": give rfc2217://[ADDR:]PORT, tcp://[ADDR:]PORT, pty:PATH or agw://[ADDR][:PORT]");
      if (at.kind == ServeAt::Kind::agw) {
        agw.push_back(at);
        continue;
      }
      if (tnc2) throw std::invalid_argument("one --serve for the TNC-2: it has one port for its program");
      tnc2 = at;
    }
    if (!namesRadio(o.radio))
      throw std::invalid_argument("bad --radio \"" + o.radio + "\": give agw://..., kiss:PATH or kiss://...");
    TncBuild build;
    build.option = "--radio";
    build.device = o.radio;
    build.mycall = o.mycall;
    // Parameters kept per radio side, apart from NODUS's own TNC on the same
    // one; the command line's call wins.
    build.memoryName = "nodus-tnc " + o.radio;
    build.callFromMemory = true;
    // Follows the same condition that later guards the use of `*channel`, so the two must change
    // together.
    build.channelWanted = !agw.empty();
    build.options.policy.lockCall = o.lockCall;
    build.options.policy.monitorOnly = o.monitorOnly;
    const ServeLog log{o.verbose};
    // The log is captured by value because this callback is handed to the TNC, which outlives the
    // block where `log` is declared.
    build.options.policy.changed = [log](const std::string& change) { log.line("the client set " + change); };
    BuiltTnc built = buildTnc(clock, std::move(build));
    tnc = std::move(built.tnc);
    channel = built.channel;
  } catch (const NoChannel&) {
    // This handler stands before the broader ones so that NoChannel gets its own explanation. It
    // returns 2 like a usage error, but without printing the whole usage text.
    std::cerr << "nodus-tnc: --serve agw:// needs a KISS radio: an AGWPE server serves AGWPE itself\n";
    return 2;
  } catch (const std::invalid_argument& e) {
    return usageError(e.what());
  } catch (const Failure& f) {
    std::cerr << "nodus-tnc: " << f.what() << "\n";
    return 1;
  }
  try {
    // Switched on now, and for as long as the program runs.
    tnc->open("com1:9600,n,8,1");
    const ServeLog log{o.verbose};
    std::unique_ptr<AgwServer> server;
    std::vector<std::unique_ptr<AgwService>> agwPorts;
    if (!agw.empty()) {
      AgwServerOptions options;
      options.portText = "nodus-tnc on " + o.radio;
      options.calls = o.agwCalls;
      options.monitorOnly = o.monitorOnly;
      options.log = [log](const std::string& line) { log.line(line); };
      // One server is shared by all the AGWPE ports, so their clients meet on the same channel and
      // connections() counts for all of them.
      server = std::make_unique<AgwServer>(*channel, clock, options);
      for (const ServeAt& at : agw)
        agwPorts.push_back(std::make_unique<AgwService>(*server, at, log, o.limits.allow));
    }
    // TncService::run() calls this after its own pass and before the rest, with the wait set that
    // pass filled. All ports get the same `now`.
    auto serveAgw = [&](WaitSet& w) {
      const double now = clock.monotonicSeconds();
      for (auto& port : agwPorts) port->pass(now, w);
      // What the clients gave the radio waits in its device until the rest
      // lets it out.
      if (server) tnc->addWaits(w);
    };
    // With `tnc2` empty the service opens no port, yet its loop still runs the TNC and calls
    // `serveAgw`.
    TncService service(*tnc, clock, tnc2, log, o.limits);
    // Returns only after a termination signal, and after end() has hung up the TNC-2's own
    // connection and written its last output to the client.
    service.run(serveAgw);
    if (server) {
      // The AGWPE clients' connections end on the air too.
      for (auto& port : agwPorts) port->closeAll(clock.monotonicSeconds());
      // closeAll() only starts the hang-ups; the TNC must keep running for them to go out, hence
      // this wait until no connection is left or kHangUpWait has passed. Running out of time is
      // logged, and the exit code is still 0.
      if (!awaitOnAir(*tnc, clock, kHangUpWait, [&] { return server->connections() == 0; }))
        log.line("the AGWPE clients' connections did not end in time");
    }
  } catch (const Failure& f) {
    // Also reached when a port to listen on is already in use, since both services open theirs in
    // their constructors.
    std::cerr << "nodus-tnc: " << f.what() << "\n";
    return 1;
  }
  return 0;
}
