// Figure 7: YAPP through real Direwolf at 9600 bit/s. NODUS on one instance
// of the Direwolf rig, the test station on the other; a 20 kB file each way,
// against the raw AGWPE data throughput of the same channel, measured in the
// same run by two stations alone. NODUS's CPU while the file goes. Then the
// same over KISS (NODUS's own AX.25 link) against AGWPE, on the clean channel,
// on one that drops a transmission in ten and on one that loses single
// frames inside transmissions, with the I fields of the AGWPE run (256
// bytes), and once with KISS's own default of 128. Each KISS row tells where
// the time went and the limit the air sets. And NODUS through nodus-tnc,
// against NODUS on the same Direwolf directly, and nodus-tnc at rest; and
// NODUS on nodus-tnc's AGWPE port over the KISS port, our link against
// Direwolf's through the same channel.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>

#include "agw_station.h"
#include "air_timeline.h"
#include "direwolf_rig.h"
#include "figures.h"
#include "harness.h"
#include "running_nodus.h"
#include "tnc/tnc_memory.h"

namespace nodus::bench {

namespace {

using test::AgwStation;
using test::DirewolfRig;

constexpr size_t kFileSize = 20480;
constexpr double kShareGoal = 95;  // percent of the raw throughput
constexpr double kCpuGoal = 1;     // percent of a core
constexpr double kLimit = 120;
constexpr double kServedGoal = 98;  // percent of NODUS on Direwolf directly
constexpr double kRestWindow = 5;
// The KISS rows' goals: a share of the air's limit on the clean channel, of
// the clean figure on the lossy ones, and of Direwolf's own link where
// single frames are lost.
constexpr double kAirGoal = 90, kDroppedGoal = 85, kDamagedGoal = 80, kOverAgwGoal = 1.1;
// One frame in twenty lost: a damage every twenty I frames of 256 bytes on
// the air, on average.
constexpr double kDamageEvery = 20 * (256 + 20) * 8 / 9600.0;

std::string fileData(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += char((i * 31 + i / 256) & 0xFF);
  return s;
}

// Two stations alone: bytes per second from the first frame handed to
// Direwolf to the last byte at the far end.
double rawThroughput(DirewolfRig& rig) {
  AgwStation from(rig.agwPort(0), "IK0RAW"), to(rig.agwPort(1), "IK0TST");
  if (!from.call("IK0TST", 30) || !to.waitConnected(10)) throw std::runtime_error("no raw connection");
  const std::string data = fileData(kFileSize);
  const double start = now();
  from.send(data);
  if (!to.waitUntil([&] { return to.received().size() >= data.size(); }, kLimit))
    throw std::runtime_error("the raw data did not arrive");
  const double rate = double(data.size()) / (now() - start);
  from.disconnect();
  from.waitDisconnected(30);
  return rate;
}

void waitFor(RunningNodus& nodus, const std::string& text) {
  if (nodus.until(text, 30) < 0)
    throw std::runtime_error("nodus did not show \"" + text + "\" but:\n" + nodus.drawn());
}

// Types a menu's answers, each after its prompt.
void answer(RunningNodus& nodus, const std::vector<std::pair<std::string, std::string>>& steps) {
  for (const auto& [prompt, typed] : steps) {
    waitFor(nodus, prompt);
    nodus.forget();
    nodus.type(typed);
  }
}

// The whole transfer from SI to the last acknowledgement, its data phase
// from RF to the acknowledged end of file (what the raw figure compares
// with: the handshakes are four turns of a half-duplex channel), and NODUS's
// CPU over the whole.
struct Transfer {
  double whole = 0, data = 0, cpuPercent = 0;
  double start = 0, end = 0;
  AirBreakdown air;
};

template <class Run>
Transfer measure(pid_t pid, const AgwStation& station, Run&& run) {
  const double cpu = processCpuSeconds(pid), start = now();
  run();
  const double end = now(), wall = end - start;
  return {double(kFileSize) / wall,
          double(kFileSize) / (station.dataEnd - station.dataStart),
          100 * (processCpuSeconds(pid) - cpu) / wall,
          start,
          end,
          {}};
}

std::string fileText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The timeline of a transfer over KISS from the channel's log and the trace
// NODUS's link wrote into its folder.
// NODUS_BENCH_KEEP names a folder that keeps each trace and channel log.
void breakDown(Transfer& t, const DirewolfRig& rig, const std::string& folder, bool nodusSends) {
  if (t.end <= t.start) return;
  const std::string trace = fileText(folder + "/link.trace");
  t.air = breakDown(rig.channelLog(), trace, t.start, t.end, nodusSends, double(kFileSize), AirChannel{});
  if (const char* keep = std::getenv("NODUS_BENCH_KEEP")) {
    const std::string name =
        std::string(keep) + "/" + std::to_string(long(t.start)) + (nodusSends ? "-out" : "-in");
    std::ofstream(name + ".trace") << trace;
    std::ofstream(name + ".channel") << rig.channelLog();
  }
}

void addTransfer(const std::string& name, const Transfer& t, double raw) {
  const double share = 100 * t.data / raw;
  addFigure({name,
             fixed(t.data, 0) + " B/s = " + fixed(share, 1) + " %, CPU " + fixed(t.cpuPercent, 2) + " %",
             ">= 95 %, < 1 %", share >= kShareGoal && t.cpuPercent < kCpuGoal,
             "20 kB file: data phase of the raw " + fixed(raw, 0) +
                 " B/s; the whole transfer with its "
                 "handshakes " +
                 fixed(t.whole, 0) + " B/s = " + fixed(100 * t.whole / raw, 1) + " %"});
}

// F4 Y then F3 Y of one 20 kB file, each with a NODUS of its own on
// `device`, under a call of its own (`call`-1, `call`-2), so that neither
// inherits the other's link state at the far Direwolf, after the TNC
// commands `setup`. A transfer that fails is told and counts as 0 bytes per
// second.
struct Both {
  Transfer out, in;
};

Both bothWays(DirewolfRig& rig, const std::string& device, const std::string& call,
              const std::vector<std::string>& setup = {}, bool callAtTnc = false) {
  const std::string data = fileData(kFileSize);
  AgwStation station(rig.agwPort(1), "IK0TST");
  auto session = [&](const std::string& mycall) {
    auto folder = std::make_unique<TempDir>();
    std::ofstream(folder->path() + "/BENCH.TX", std::ios::binary) << data;
    // The link's trace, for the timeline of KISS transfers.
    setenv("NODUS_LINK_TRACE", (folder->path() + "/link.trace").c_str(), 1);
    auto nodus = std::make_unique<RunningNodus>(
        folder->path(), std::vector<std::string>{NODUS_BINARY, "--device", device, "--mycall", mycall});
    unsetenv("NODUS_LINK_TRACE");
    waitFor(*nodus, "DAYTIME");
    // A TNC of its own (nodus-tnc) takes the call as a command.
    if (callAtTnc) nodus->type("my " + mycall + "\r");
    for (const std::string& command : setup) nodus->type(command + "\r");
    nodus->type("c IK0TST\r");
    if (!station.waitConnected(30)) throw std::runtime_error("nodus did not connect");
    waitFor(*nodus, "CONNECTED to IK0TST");
    station.cursor = station.received().size();
    return std::make_pair(std::move(folder), std::move(nodus));
  };
  Both both;
  std::string why;
  {
    auto [folder, nodus] = session(call + "-1");
    nodus->forget();
    nodus->type("\x1bOS");
    answer(*nodus, {{"Yapp", "y\r"}, {"Comando al BBS", "\r"}, {"Nome del file", "BENCH.TX\r"}});
    std::string name, got;
    try {
      both.out = measure(nodus->pid(), station, [&] {
        if (!station.yappReceive(name, got, kLimit * 3, why) || got != data)
          throw std::runtime_error("send: " + why);
      });
      breakDown(both.out, rig, folder->path(), true);
    } catch (const std::runtime_error& e) {
      std::printf("   %s over %s: %s\n", call.c_str(), device.c_str(), e.what());
    }
    station.disconnect();
    station.waitDisconnected(30);
  }
  {
    auto [folder, nodus] = session(call + "-2");
    nodus->forget();
    nodus->type("\x1bOR");
    answer(*nodus, {{"R=Resume", "y\r"}, {"Comando al BBS", "\r"}, {"Nome file", "BENCH.RX\r"}});
    try {
      both.in = measure(nodus->pid(), station, [&] {
        if (!station.yappSend("BENCH.RX", data, kLimit * 3, why))
          throw std::runtime_error("reception: " + why);
      });
      breakDown(both.in, rig, folder->path(), false);
    } catch (const std::runtime_error& e) {
      std::printf("   %s over %s: %s\n", call.c_str(), device.c_str(), e.what());
    }
    station.disconnect();
    station.waitDisconnected(30);
  }
  return both;
}

// The key-up time of the rig's own Direwolf configuration, and the I field
// of the AGWPE run, so that both links carry the same frames.
const std::vector<std::string> kKissLikeAgw = {"tx 10", "pacl 0"};

// KISS against AGWPE through the same channel: the file's bytes per second
// over the whole transfer, each way, with the air's limit beside it and
// where the time went; `shown` rows are for comparison alone.
void addKiss(const std::string& channel, const Both& kiss, const Both& agw, bool shown = false) {
  const auto row = [&](const char* way, const Transfer& k, const Transfer& a) {
    addFigure(
        {std::string("7. YAPP ") + way + " over KISS, " + channel,
         fixed(k.whole, 0) + " B/s" +
             (a.whole > 0 ? " = " + fixed(100 * k.whole / a.whole, 0) + " % of AGWPE" : ", AGWPE failed") +
             ", air limit " + fixed(k.air.limit, 0) + " (data alone " + fixed(k.air.bulkLimit, 0) + ")",
         ">= AGWPE", k.whole >= a.whole,
         "AGWPE " + fixed(a.whole, 0) + " B/s through the same channel; NODUS's CPU " +
             fixed(k.cpuPercent, 2) + " %; " + breakdownText(k.air),
         shown});
  };
  row("from NODUS", kiss.out, agw.out);
  row("to NODUS", kiss.in, agw.in);
}

double percent(double part, double whole) { return whole > 0 ? 100 * part / whole : 0; }

// The goals of the KISS link at the air's limit, each a ratio within this
// run, each way.
void addAirGoals(const Both& clean, const Both& dropped, const Both& damaged, const Both& agwDamaged) {
  const auto ways = {std::make_pair("from NODUS", &Both::out), std::make_pair("to NODUS", &Both::in)};
  for (const auto& [way, side] : ways) {
    const Transfer &c = clean.*side, &d = dropped.*side, &f = damaged.*side, &a = agwDamaged.*side;
    const double air = percent(c.whole, c.air.limit);
    addFigure({std::string("7. KISS ") + way + ", clean: share of the air's limit", fixed(air, 1) + " %",
               ">= 90 %", air >= kAirGoal,
               fixed(c.whole, 0) + " of " + fixed(c.air.limit, 0) +
                   " B/s, the limit from the frames, 9600 bit/s, TXDELAY, a window of 32, YAPP's four "
                   "handshakes and the channel's turnaround of " +
                   fixed(c.air.turnaround * 1000, 0) + " ms"});
    const double kept = percent(d.whole, c.whole);
    addFigure({std::string("7. KISS ") + way + ", 1 transmission in 10 dropped: share of clean",
               fixed(kept, 1) + " %", ">= 85 %", kept >= kDroppedGoal,
               fixed(d.whole, 0) + " of " + fixed(c.whole, 0) + " B/s"});
    const double share = percent(f.whole, c.whole), over = a.whole > 0 ? f.whole / a.whole : 0;
    addFigure({std::string("7. KISS ") + way + ", 1 frame in 20 lost: against AGWPE, share of clean",
               fixed(over, 2) + " x AGWPE, " + fixed(share, 1) + " %", ">= 1.1 x, >= 80 %",
               over >= kOverAgwGoal && share >= kDamagedGoal,
               fixed(f.whole, 0) + " B/s, AGWPE " + fixed(a.whole, 0) + ", clean " + fixed(c.whole, 0)});
  }
}

// nodus-tnc on the AGWPE port of instance 0, served over RFC 2217 on a
// free port (read from its log), its memory in `folder`.
std::unique_ptr<RunningNodus> startServedTnc(DirewolfRig& rig, const TempDir& folder, int& port) {
  setenv("XDG_STATE_HOME", folder.path().c_str(), 1);
  auto tnc = std::make_unique<RunningNodus>(
      folder.path(), std::vector<std::string>{NODUS_TNC_BINARY, "--radio",
                                              "agw://127.0.0.1:" + std::to_string(rig.agwPort(0)), "--mycall",
                                              "IK0SRV", "--serve", "rfc2217://127.0.0.1:0"});
  unsetenv("XDG_STATE_HOME");
  const std::string serving = "serving RFC 2217 on 127.0.0.1:";
  if (tnc->until(serving, 10) < 0) throw std::runtime_error("nodus-tnc did not start: " + tnc->drawn());
  const std::string log = tnc->drawn();
  port = std::atoi(log.c_str() + log.find(serving) + serving.size());
  return tnc;
}

// NODUS in two processes, as a station with a TNC-2 on a cable: NODUS over
// RFC 2217 to nodus-tnc, each way against NODUS on Direwolf directly in the
// same run; then nodus-tnc at rest, without a client and with an idle NODUS
// on it. On a rig of its own, started afresh and put through the same raw
// run first: Direwolf's channel access draws its chances from one sequence
// per process, so that a transfer run second on the same instances meets
// other draws (5 % either way) whatever carries it.
void measureServedTnc(const Both& direct) {
  DirewolfRig rig;
  rawThroughput(rig);
  TempDir folder;
  int port = 0;
  const std::unique_ptr<RunningNodus> tnc = startServedTnc(rig, folder, port);
  const std::string device = "rfc2217://127.0.0.1:" + std::to_string(port);
  const double cpu = processCpuSeconds(tnc->pid()), start = now();
  const Both served = bothWays(rig, device, "IK0SRV", {}, true);
  const double tncCpu = 100 * (processCpuSeconds(tnc->pid()) - cpu) / (now() - start);
  const auto row = [&](const char* way, const Transfer& t, const Transfer& d) {
    const double share = percent(t.whole, d.whole);
    addFigure({std::string("7. YAPP ") + way + " through nodus-tnc",
               fixed(t.whole, 0) + " B/s = " + fixed(share, 1) + " % of direct (data phase " +
                   fixed(percent(t.data, d.data), 1) + " %)",
               ">= 98 %", share >= kServedGoal,
               "NODUS over RFC 2217 to nodus-tnc on the AGWPE port of a fresh rig; NODUS on AGWPE directly " +
                   fixed(d.whole, 0) + " B/s in the same run; nodus-tnc's CPU over both sessions " +
                   fixed(tncCpu, 2) + " %"});
  };
  row("from NODUS", served.out, direct.out);
  row("to NODUS", served.in, direct.in);

  const auto rest = [&](const std::string& name, const std::string& conditions) {
    sleepFor(1);
    const RestWindow window(tnc->pid());
    sleepFor(kRestWindow);
    const RestFigures r = window.end();
    addFigure({"7. CPU and wake-ups, nodus-tnc " + name, restText(r), "< 0.05 %, 0/s",
               r.cpuPercent < kRestCpuGoal && r.wakeUpsPerSecond == 0,
               conditions + ", " + fixed(kRestWindow, 0) + " s window"});
  };
  rest("with no client", "on Direwolf's AGWPE port, radio side up, nothing on the air");
  TempDir clientFolder;
  RunningNodus client(clientFolder.path(), std::vector<std::string>{NODUS_BINARY, "--device", device});
  if (client.until("Ok Programma in funzione", 10) < 0) throw std::runtime_error("nodus did not start");
  rest("serving an idle NODUS", "NODUS over RFC 2217 at its idle main loop, nothing on the air");
}

// NODUS as an AGWPE client of nodus-tnc serving AGWPE on the KISS port of
// a fresh rig (our link on the air), each way against NODUS on Direwolf's
// own AGWPE port (Direwolf's link) in the same run, with the key-up time
// and the I field of the rig's Direwolf.
void measureAgwServed(const Both& direct) {
  DirewolfRig rig;
  rawThroughput(rig);
  TempDir folder;
  const std::string radio = "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
  std::filesystem::create_directories(folder.path() + "/state/nodus");
  std::ofstream(folder.path() + "/state/nodus/" + tncKey("nodus-tnc " + radio) + ".tnc")
      << "TXDELAY 10\nPACLEN 0\n";
  RunningNodus tnc(folder.path(), std::vector<std::string>{NODUS_TNC_BINARY, "--radio", radio, "--mycall",
                                                           "IK0SRV", "--serve", "agw://127.0.0.1:0"});
  const std::string serving = "serving AGWPE on 127.0.0.1:";
  if (tnc.until(serving, 10) < 0) throw std::runtime_error("nodus-tnc did not start: " + tnc.drawn());
  const std::string log = tnc.drawn();
  const int port = std::atoi(log.c_str() + log.find(serving) + serving.size());
  const double cpu = processCpuSeconds(tnc.pid()), start = now();
  const Both served = bothWays(rig, "agw://127.0.0.1:" + std::to_string(port), "IK0AGS");
  const double tncCpu = 100 * (processCpuSeconds(tnc.pid()) - cpu) / (now() - start);
  const auto row = [&](const char* way, const Transfer& t, const Transfer& d) {
    const double share = percent(t.whole, d.whole);
    addFigure(
        {std::string("7. YAPP ") + way + " through nodus-tnc's AGWPE over KISS",
         fixed(t.whole, 0) + " B/s = " + fixed(share, 1) + " % of Direwolf's AGWPE", ">= 100 %", share >= 100,
         "NODUS on nodus-tnc's AGWPE port on the KISS port of a fresh rig (our link); NODUS on Direwolf's "
         "AGWPE port " +
             fixed(d.whole, 0) + " B/s in the same run (Direwolf's link); nodus-tnc's CPU " +
             fixed(tncCpu, 2) + " %"});
  };
  row("from NODUS", served.out, direct.out);
  row("to NODUS", served.in, direct.in);
}

}  // namespace

void measureDirewolf() {
  if (!DirewolfRig::available()) {
    addFigure({"7. YAPP through Direwolf", "not measured", ">= 95 %, < 1 %", false,
               "direwolf is not installed (scripts/install-deps.sh --tests)"});
    return;
  }
  std::printf("7. YAPP through Direwolf at 9600 bit/s ...\n");
  std::fflush(stdout);
  DirewolfRig rig;
  const double raw = rawThroughput(rig);
  addFigure({"7. Raw AGWPE throughput of the Direwolf channel", fixed(raw, 0) + " B/s", "", false,
             "20 kB in 'D' frames of 256 bytes between two stations, MODEM 9600", true});

  const Both agw = bothWays(rig, "agw://127.0.0.1:" + std::to_string(rig.agwPort(0)), "IK0ABC");
  addTransfer("7. YAPP from NODUS through Direwolf (F4 Y)", agw.out, raw);
  addTransfer("7. YAPP to NODUS through Direwolf (F3 Y)", agw.in, raw);
  measureAgwServed(agw);
  measureServedTnc(agw);
  // KISS: NODUS's own AX.25 link on the KISS port of the same Direwolf.
  const std::string kissDevice = "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
  const Both kissClean = bothWays(rig, kissDevice, "IK0KIS", kKissLikeAgw);
  addKiss("clean", kissClean, agw);
  addKiss("clean, PACLEN 128", bothWays(rig, kissDevice, "IK0KIT", {"tx 10"}), agw, true);
  // The same through a channel that drops one transmission in ten, and one
  // that loses one frame in twenty inside transmissions.
  const auto lossyRun = [](DirewolfRig& lossy) {
    const Both agwLossy = bothWays(lossy, "agw://127.0.0.1:" + std::to_string(lossy.agwPort(0)), "IK0ABC");
    const Both kissLossy =
        bothWays(lossy, "kiss://127.0.0.1:" + std::to_string(lossy.kissPort(0)), "IK0KIS", kKissLikeAgw);
    return std::make_pair(agwLossy, kissLossy);
  };
  DirewolfRig dropping(10, 14);
  const auto [agwDropped, kissDropped] = lossyRun(dropping);
  addKiss("1 in 10 dropped", kissDropped, agwDropped);
  DirewolfRig damaging(0, 14, test::RigPath::direct, kDamageEvery);
  const auto [agwDamaged, kissDamaged] = lossyRun(damaging);
  addKiss("1 frame in 20 lost", kissDamaged, agwDamaged);
  addAirGoals(kissClean, kissDropped, kissDamaged, agwDamaged);
}

}  // namespace nodus::bench
