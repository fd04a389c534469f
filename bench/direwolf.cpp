// Figure 7: YAPP through real Direwolf at 9600 bit/s. NODUS on one instance
// of the Direwolf rig, the test station on the other; a 20 kB file each way,
// against the raw AGWPE data throughput of the same channel, measured in the
// same run by two stations alone. NODUS's CPU while the file goes. Then the
// same over KISS (NODUS's own AX.25 link) against AGWPE, on the clean channel
// and on one that drops a transmission in ten, with the I fields of the
// AGWPE run (256 bytes), and once with KISS's own default of 128.
#include <cstdio>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <string>

#include "agw_station.h"
#include "direwolf_rig.h"
#include "figures.h"
#include "harness.h"
#include "running_nodus.h"

namespace nodus::bench {

namespace {

using test::AgwStation;
using test::DirewolfRig;

constexpr size_t kFileSize = 20480;
constexpr double kShareGoal = 95;  // percent of the raw throughput
constexpr double kCpuGoal = 1;     // percent of a core
constexpr double kLimit = 120;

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
};

template <class Run>
Transfer measure(pid_t pid, const AgwStation& station, Run&& run) {
  const double cpu = processCpuSeconds(pid), start = now();
  run();
  const double wall = now() - start;
  return {double(kFileSize) / wall, double(kFileSize) / (station.dataEnd - station.dataStart),
          100 * (processCpuSeconds(pid) - cpu) / wall};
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
              const std::vector<std::string>& setup = {}) {
  const std::string data = fileData(kFileSize);
  AgwStation station(rig.agwPort(1), "IK0TST");
  auto session = [&](const std::string& mycall) {
    auto folder = std::make_unique<TempDir>();
    std::ofstream(folder->path() + "/BENCH.TX", std::ios::binary) << data;
    auto nodus = std::make_unique<RunningNodus>(
        folder->path(), std::vector<std::string>{NODUS_BINARY, "--device", device, "--mycall", mycall});
    waitFor(*nodus, "DAYTIME");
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
const std::vector<std::string> kKissLikeAgw = {"tx 10", "pacl 256"};

// KISS against AGWPE through the same channel: the file's bytes per second
// over the whole transfer, each way; `shown` rows are for comparison alone.
void addKiss(const std::string& channel, const Both& kiss, const Both& agw, bool shown = false) {
  const auto row = [&](const char* way, const Transfer& k, const Transfer& a) {
    addFigure(
        {std::string("7. YAPP ") + way + " over KISS, " + channel,
         fixed(k.whole, 0) + " B/s" +
             (a.whole > 0 ? " = " + fixed(100 * k.whole / a.whole, 0) + " % of AGWPE" : ", AGWPE failed"),
         ">= AGWPE", k.whole >= a.whole,
         "AGWPE " + fixed(a.whole, 0) + " B/s through the same channel; NODUS's CPU " +
             fixed(k.cpuPercent, 2) + " %",
         shown});
  };
  row("from NODUS", kiss.out, agw.out);
  row("to NODUS", kiss.in, agw.in);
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
  // KISS: NODUS's own AX.25 link on the KISS port of the same Direwolf.
  const std::string kissDevice = "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
  addKiss("clean", bothWays(rig, kissDevice, "IK0KIS", kKissLikeAgw), agw);
  addKiss("clean, PACLEN 128", bothWays(rig, kissDevice, "IK0KIT", {"tx 10"}), agw, true);
  // The same through a channel that drops one transmission in ten.
  DirewolfRig lossy(10, 14);
  const Both agwLossy = bothWays(lossy, "agw://127.0.0.1:" + std::to_string(lossy.agwPort(0)), "IK0ABC");
  const Both kissLossy =
      bothWays(lossy, "kiss://127.0.0.1:" + std::to_string(lossy.kissPort(0)), "IK0KIS", kKissLikeAgw);
  addKiss("1 in 10 dropped", kissLossy, agwLossy);
}

}  // namespace nodus::bench
