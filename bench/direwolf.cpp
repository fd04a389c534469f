// Figures 7 and 9: YAPP through real Direwolf at 9600 and at 1200 bit/s.
// NODUS on one instance of the Direwolf rig, the test station on the other;
// a 20 kB file each way (5 kB at 1200), against the raw AGWPE data
// throughput of the same channel, measured in the same run by two stations
// alone. NODUS's CPU while the file goes. Then the same over KISS (NODUS's
// own AX.25 link) against AGWPE, on the clean channel, on one that drops a
// transmission in ten and on one that loses single frames inside
// transmissions, the lossy ones over three seeds of the channel (the median,
// with the spread), with the I fields of the AGWPE run (256 bytes), and at
// 9600 once with PACLEN 128. Each KISS row tells where the time went and the
// limit the air sets. And at 9600 NODUS through nodus-tnc, against NODUS on
// the same Direwolf directly, and nodus-tnc at rest; and NODUS on nodus-tnc's
// AGWPE port over the KISS port, our link against Direwolf's on rigs alike,
// the median of three runs.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "agw_station.h"
#include "air_timeline.h"
#include "direwolf_rig.h"
#include "figures.h"
#include "harness.h"
#include "running_nodus.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus::bench {

namespace {

using test::AgwStation;
using test::DirewolfRig;

constexpr double kShareGoal = 100;  // percent of the raw throughput
constexpr double kCpuGoal = 1;      // percent of a core
constexpr double kServedGoal = 98;  // percent of NODUS on Direwolf directly
constexpr double kRestWindow = 5;
// The KISS rows' goals: a share of the air's limit on the clean channel, of
// the clean figure on the lossy ones, and of Direwolf's own link through
// the same losses, each way.
constexpr double kAirGoal = 95, kDroppedGoal = 85, kDamagedGoal = 80;
constexpr double kOutOverAgwGoal = 1.1, kInOverAgwGoal = 1.0;
// The lossy channels' seeds: one draw of losses moves a row by several
// points, the median of three far less.
constexpr unsigned kSeeds[] = {14, 15, 16};

// The modem's speed and what the figures at it send.
struct Speed {
  int bitRate;
  size_t fileSize;
  const char* figure;  // "7" or "9"
  // How long a transfer may take at the most.
  double limit() const { return 120.0 * (double(fileSize) / 20480) * (9600.0 / bitRate); }
  // One frame in twenty lost: a damage every twenty I frames of 256 bytes
  // on the air, on average.
  double damageEvery() const { return 20 * (256 + 20) * 8.0 / bitRate; }
  std::string name(const std::string& what) const { return std::string(figure) + ". " + what; }
};

std::string fileData(size_t size) {
  std::string s;
  for (size_t i = 0; i < size; ++i) s += char((i * 31 + i / 256) & 0xFF);
  return s;
}

// Two stations alone: bytes per second from the first frame handed to
// Direwolf to the last byte at the far end.
double rawThroughput(DirewolfRig& rig, const Speed& sp) {
  AgwStation from(rig.agwPort(0), "IK0RAW"), to(rig.agwPort(1), "IK0TST");
  if (!from.call("IK0TST", 30) || !to.waitConnected(10)) throw std::runtime_error("no raw connection");
  const std::string data = fileData(sp.fileSize);
  const double start = now();
  from.send(data);
  if (!to.waitUntil([&] { return to.received().size() >= data.size(); }, sp.limit()))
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
Transfer measure(pid_t pid, const AgwStation& station, size_t fileSize, Run&& run) {
  const double cpu = processCpuSeconds(pid), start = now();
  run();
  const double end = now(), wall = end - start;
  return {double(fileSize) / wall,
          double(fileSize) / (station.dataEnd - station.dataStart),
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

// NODUS_BENCH_KEEP names a folder that keeps each transfer's trace and
// channel log, a failed one's too, under the time it started.
void keep(const DirewolfRig& rig, const std::string& folder, double start, const std::string& what) {
  const char* into = std::getenv("NODUS_BENCH_KEEP");
  if (!into) return;
  // The folder's own name tells apart runs that start in the same second.
  const std::string name = std::string(into) + "/" + std::to_string(long(start)) + "-" +
                           std::filesystem::path(folder).filename().string() + "-" + what;
  std::ofstream(name + ".trace") << fileText(folder + "/link.trace");
  std::ofstream(name + ".channel") << rig.channelLog();
}

// The timeline of a transfer over KISS from the channel's log and the trace
// NODUS's link wrote into its folder.
void breakDown(Transfer& t, const DirewolfRig& rig, const std::string& folder, bool nodusSends,
               const Speed& sp) {
  if (t.end <= t.start) return;
  AirChannel air;
  air.bitRate = sp.bitRate;
  t.air = breakDown(rig.channelLog(), fileText(folder + "/link.trace"), t.start, t.end, nodusSends,
                    double(sp.fileSize), air);
  keep(rig, folder, t.start, nodusSends ? "out" : "in");
}

void addTransfer(const std::string& name, const Transfer& t, double raw, const Speed& sp) {
  const double share = 100 * t.data / raw;
  addFigure({name,
             fixed(t.data, 0) + " B/s = " + fixed(share, 1) + " %, CPU " + fixed(t.cpuPercent, 2) + " %",
             ">= 100 %, < 1 %", share >= kShareGoal && t.cpuPercent < kCpuGoal,
             std::to_string(sp.fileSize / 1024) + " kB file: data phase of the raw " + fixed(raw, 0) +
                 " B/s; the whole transfer with its "
                 "handshakes " +
                 fixed(t.whole, 0) + " B/s = " + fixed(100 * t.whole / raw, 1) + " %"});
}

// F4 Y then F3 Y of one 20 kB file, each with a NODUS of its own on
// `device`, under a call of its own (`call`-1, `call`-2), so that neither
// inherits the other's link state at the far Direwolf, after the TNC
// commands `setup`; `ways` may leave one of them out. A transfer that fails
// is told and counts as 0 bytes per second.
struct Both {
  Transfer out, in;
};
enum Ways { kOut = 1, kIn = 2, kBoth = kOut | kIn };

Both bothWays(DirewolfRig& rig, const Speed& sp, const std::string& device, const std::string& call,
              const std::vector<std::string>& setup = {}, bool callAtTnc = false, Ways ways = kBoth) {
  const std::string data = fileData(sp.fileSize);
  AgwStation station(rig.agwPort(1), "IK0TST");
  using Session = std::pair<std::unique_ptr<TempDir>, std::unique_ptr<RunningNodus>>;
  auto session = [&](const std::string& mycall) -> Session {
    auto folder = std::make_unique<TempDir>();
    std::ofstream(folder->path() + "/BENCH.TX", std::ios::binary) << data;
    // The link's trace, for the timeline of KISS transfers.
    auto nodus = std::make_unique<RunningNodus>(
        folder->path(), std::vector<std::string>{NODUS_BINARY, "--device", device, "--mycall", mycall},
        std::vector<std::pair<std::string, std::string>>{
            {"NODUS_LINK_TRACE", folder->path() + "/link.trace"}});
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
  auto hangUp = [&] {
    station.disconnect();
    station.waitDisconnected(30);
  };
  // A session that does not come up (a lossy channel may lose every SABM)
  // fails its transfer as a failed transfer does, and the rows go on.
  auto opened = [&](const std::string& mycall, Session& s) {
    try {
      s = session(mycall);
      return true;
    } catch (const std::runtime_error& e) {
      std::printf("   %s over %s: %s\n", mycall.c_str(), device.c_str(), e.what());
      hangUp();
      return false;
    }
  };
  Both both;
  std::string why;
  if (Session s; (ways & kOut) && opened(call + "-1", s)) {
    auto& [folder, nodus] = s;
    nodus->forget();
    nodus->type("\x1bOS");
    answer(*nodus, {{"Yapp", "y\r"}, {"Comando al BBS", "\r"}, {"Nome del file", "BENCH.TX\r"}});
    std::string name, got;
    try {
      both.out = measure(nodus->pid(), station, sp.fileSize, [&] {
        if (!station.yappReceive(name, got, sp.limit() * 3, why) || got != data)
          throw std::runtime_error("send: " + why);
      });
      breakDown(both.out, rig, folder->path(), true, sp);
    } catch (const std::runtime_error& e) {
      keep(rig, folder->path(), now(), "out-failed");
      std::printf("   %s over %s: %s\n", call.c_str(), device.c_str(), e.what());
    }
    hangUp();
  }
  if (Session s; (ways & kIn) && opened(call + "-2", s)) {
    auto& [folder, nodus] = s;
    nodus->forget();
    nodus->type("\x1bOR");
    answer(*nodus, {{"R=Resume", "y\r"}, {"Comando al BBS", "\r"}, {"Nome file", "BENCH.RX\r"}});
    try {
      both.in = measure(nodus->pid(), station, sp.fileSize, [&] {
        if (!station.yappSend("BENCH.RX", data, sp.limit() * 3, why))
          throw std::runtime_error("reception: " + why);
      });
      breakDown(both.in, rig, folder->path(), false, sp);
    } catch (const std::runtime_error& e) {
      keep(rig, folder->path(), now(), "in-failed");
      std::printf("   %s over %s: %s\n", call.c_str(), device.c_str(), e.what());
    }
    hangUp();
  }
  return both;
}

// The key-up time of the rig's own Direwolf configuration, the I field of
// the AGWPE run, so that both links carry the same frames, and the
// channel's rate, as its operator tells the TNC.
std::vector<std::string> kissLikeAgw(const Speed& sp, const std::string& paclen = "0") {
  return {"tx 10", "pacl " + paclen, "hb " + std::to_string(sp.bitRate)};
}

// KISS against AGWPE through the same channel: the file's bytes per second
// over the whole transfer, each way, with the air's limit beside it and
// where the time went; `shown` rows are for comparison alone.
void addKiss(const Speed& sp, const std::string& channel, const Both& kiss, const Both& agw,
             bool shown = false) {
  const auto row = [&](const char* way, const Transfer& k, const Transfer& a) {
    addFigure(
        {sp.name(std::string("YAPP ") + way + " over KISS, " + channel),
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

// One lossy channel over the seeds: each seed's run of both links.
struct Lossy {
  std::vector<Both> agw, kiss;
};

// The median of one way's whole-transfer figures, and its spread.
struct Spread {
  double median = 0, least = 0, most = 0;
};
Spread spreadOf(const std::vector<Both>& runs, Transfer Both::*side) {
  std::vector<double> v;
  for (const Both& b : runs) v.push_back((b.*side).whole);
  if (v.empty()) return {};
  std::sort(v.begin(), v.end());
  return {v[v.size() / 2], v.front(), v.back()};
}
std::string spreadText(const Spread& s) {
  return fixed(s.median, 0) + " B/s (" + fixed(s.least, 0) + "-" + fixed(s.most, 0) + ")";
}

// A lossy channel's rows, each way: NODUS's link against Direwolf's own over
// the same seeds, and the share of the clean figure it keeps.
void addLossy(const Speed& sp, const std::string& channel, const Lossy& l, const Both& clean,
              double keptGoal) {
  const auto ways = {std::make_pair("from NODUS", &Both::out), std::make_pair("to NODUS", &Both::in)};
  for (const auto& [way, side] : ways) {
    const bool out = side == &Both::out;
    const Spread k = spreadOf(l.kiss, side), a = spreadOf(l.agw, side);
    const double goal = out ? kOutOverAgwGoal : kInOverAgwGoal;
    const double kept = percent(k.median, (clean.*side).whole);
    // Direwolf's link may fail on more seeds than ours: its median is then
    // 0, and ours is against that, not a ratio.
    const std::string over =
        a.median > 0 ? fixed(k.median / a.median, 2) + " x AGWPE" : fixed(k.median, 0) + " B/s, AGWPE 0";
    std::string seeds;
    for (size_t i = 0; i < l.kiss.size(); ++i)
      seeds += (i ? ", " : "") + fixed((l.kiss[i].*side).whole, 0) + "/" + fixed((l.agw[i].*side).whole, 0);
    addFigure({sp.name(std::string("KISS ") + way + ", " + channel + ": median of " +
                       std::to_string(l.kiss.size()) + " seeds"),
               over + ", " + fixed(kept, 1) + " % of clean",
               ">= " + fixed(goal, 1) + " x, >= " + fixed(keptGoal, 0) + " %",
               k.median > 0 && k.median >= goal * a.median && kept >= keptGoal,
               "KISS " + spreadText(k) + ", Direwolf's own link over AGWPE " + spreadText(a) +
                   " through the same losses; by seed KISS/AGWPE " + seeds + "; clean " +
                   fixed((clean.*side).whole, 0) + " B/s"});
  }
}

// The clean channel's goals: each way a share of the air's limit, and our
// sender no slower than Direwolf's.
void addAirGoals(const Speed& sp, const Both& clean) {
  const auto ways = {std::make_pair("from NODUS", &Both::out), std::make_pair("to NODUS", &Both::in)};
  for (const auto& [way, side] : ways) {
    const Transfer& c = clean.*side;
    const double air = percent(c.whole, c.air.limit);
    addFigure(
        {sp.name(std::string("KISS ") + way + ", clean: share of the air's limit"), fixed(air, 1) + " %",
         ">= 95 %", air >= kAirGoal,
         fixed(c.whole, 0) + " of " + fixed(c.air.limit, 0) + " B/s, the limit from the frames, " +
             std::to_string(sp.bitRate) +
             " bit/s, TXDELAY, a window of 32, YAPP's four handshakes and the channel's turnaround of " +
             fixed(c.air.turnaround * 1000, 0) + " ms"});
  }
  addFigure({sp.name("KISS clean: from NODUS against to NODUS"),
             fixed(percent(clean.out.whole, clean.in.whole), 1) + " %", ">= 100 %",
             clean.out.whole >= clean.in.whole,
             "our link sending " + fixed(clean.out.whole, 0) + " B/s, Direwolf's sending to ours " +
                 fixed(clean.in.whole, 0) + " B/s, in the same run"});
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
void measureServedTnc(const Speed& sp, const Both& direct) {
  DirewolfRig rig;
  rawThroughput(rig, sp);
  TempDir folder;
  int port = 0;
  const std::unique_ptr<RunningNodus> tnc = startServedTnc(rig, folder, port);
  const std::string device = "rfc2217://127.0.0.1:" + std::to_string(port);
  const double cpu = processCpuSeconds(tnc->pid()), start = now();
  // nodus-tnc keeps the TNC-2's PACLEN of 128 for its clients: told NODUS's
  // own, so that the two carry the same frames.
  const Both served = bothWays(rig, sp, device, "IK0SRV", {"pacl 0"}, true);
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

// Direwolf draws its channel access from one sequence per process, so that
// the transmissions before a transfer decide where its long waits fall;
// `count` UI frames sent first move them.
void shiftDraws(DirewolfRig& rig, int count) {
  if (count == 0) return;
  AgwStation shifter(rig.agwPort(0), "IK0SHF");
  for (int i = 0; i < count; ++i) shifter.sendUi("CQ", "shift " + std::to_string(i));
  sleepFor(0.5 * count + 1);
}

// NODUS as an AGWPE client of nodus-tnc serving AGWPE on the KISS port of
// a fresh rig (our link), each way against NODUS on Direwolf's own AGWPE
// port of another fresh rig (Direwolf's link), with the key-up time and
// the I field of the rig's Direwolf. A long wait for the channel right after
// an acknowledgement, while NODUS refills what it may hold at the server
// (one window and a frame), moves a run by several percent: Direwolf's link
// takes its frames from the queue when the channel is its own, the refill
// among them, where ours has handed the KISS TNC the one frame it held and
// keeps the rest for the next burst. So each run shifts the draws by a
// number of UI frames, every run on rigs of its own at the same time, and
// the rows give the medians.
void measureAgwServed(const Speed& sp) {
  constexpr int kShifts[] = {0, 1, 2};
  constexpr size_t kRuns = std::size(kShifts);
  std::vector<Both> ours(kRuns), theirs(kRuns);
  std::vector<double> tncCpu(kRuns);
  std::vector<std::exception_ptr> failed(2 * kRuns);
  std::vector<std::thread> runs;
  for (size_t i = 0; i < 2 * kRuns; ++i)
    runs.emplace_back([&, i] {
      try {
        DirewolfRig rig(0, 1, test::RigPath::direct, 0, sp.bitRate);
        rawThroughput(rig, sp);
        shiftDraws(rig, kShifts[i % kRuns]);
        if (i < kRuns) {
          theirs[i] = bothWays(rig, sp, "agw://127.0.0.1:" + std::to_string(rig.agwPort(0)), "IK0ABC");
          return;
        }
        TempDir folder;
        const std::string radio = "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
        std::filesystem::create_directories(folder.path() + "/state/nodus");
        std::ofstream(folder.path() + "/state/nodus/" + tncKey("nodus-tnc " + radio) + ".tnc")
            << "TXDELAY 10\nPACLEN 0\nHBAUD " << sp.bitRate << "\n";
        RunningNodus tnc(folder.path(),
                         std::vector<std::string>{NODUS_TNC_BINARY, "--radio", radio, "--mycall", "IK0SRV",
                                                  "--serve", "agw://127.0.0.1:0"});
        const std::string serving = "serving AGWPE on 127.0.0.1:";
        if (tnc.until(serving, 10) < 0) throw std::runtime_error("nodus-tnc did not start: " + tnc.drawn());
        const std::string log = tnc.drawn();
        const int port = std::atoi(log.c_str() + log.find(serving) + serving.size());
        const double cpu = processCpuSeconds(tnc.pid()), start = now();
        ours[i - kRuns] = bothWays(rig, sp, "agw://127.0.0.1:" + std::to_string(port), "IK0AGS");
        tncCpu[i - kRuns] = 100 * (processCpuSeconds(tnc.pid()) - cpu) / (now() - start);
      } catch (...) {
        failed[i] = std::current_exception();
      }
    });
  for (std::thread& t : runs) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  const auto ways = {std::make_pair("from NODUS", &Both::out), std::make_pair("to NODUS", &Both::in)};
  for (const auto& [way, side] : ways) {
    const Spread o = spreadOf(ours, side), t = spreadOf(theirs, side);
    const double share = percent(o.median, t.median);
    std::string byRun;
    for (size_t i = 0; i < kRuns; ++i)
      byRun += (i ? ", " : "") + fixed((ours[i].*side).whole, 0) + "/" + fixed((theirs[i].*side).whole, 0);
    addFigure({sp.name(std::string("YAPP ") + way + " through nodus-tnc's AGWPE over KISS"),
               fixed(o.median, 0) + " B/s = " + fixed(share, 1) + " % of Direwolf's AGWPE", ">= 100 %",
               share >= 100,
               "median of " + std::to_string(kRuns) +
                   " runs, each with the channel's draws shifted: NODUS on nodus-tnc's AGWPE port on the "
                   "KISS port of a fresh rig (our link) " +
                   spreadText(o) + ", NODUS on Direwolf's AGWPE port of another (Direwolf's link) " +
                   spreadText(t) + "; by run ours/Direwolf's " + byRun + "; nodus-tnc's CPU " +
                   fixed(*std::max_element(tncCpu.begin(), tncCpu.end()), 2) + " % at the most"});
  }
}

// Each lossy channel, seed, link and way on a rig of its own, all at the
// same time: the rigs share nothing but the machine (a few percent of a core
// each), and one after the other they took most of an hour at 1200 bit/s.
// Each transfer meets its seed's draws from the first: run one after
// another on one rig, a transfer met the draws its forerunners left, so
// that the two links, and the two ways, went through other losses.
void measureLossy(const Speed& sp, Lossy& dropped, Lossy& damaged) {
  constexpr size_t kRuns = 2 * std::size(kSeeds);
  std::vector<Both> agw(kRuns), kiss(kRuns);
  std::vector<std::exception_ptr> failed(4 * kRuns);
  std::vector<std::thread> runs;
  for (size_t j = 0; j < 4 * kRuns; ++j)
    runs.emplace_back([&, j] {
      try {
        const size_t i = j / 4;
        const bool ours = j & 1, out = j & 2;
        const unsigned seed = kSeeds[i % std::size(kSeeds)];
        const bool dropping = i < std::size(kSeeds);
        DirewolfRig lossy(dropping ? 10 : 0, seed, test::RigPath::direct, dropping ? 0 : sp.damageEvery(),
                          sp.bitRate);
        const Ways way = out ? kOut : kIn;
        const Both run = ours ? bothWays(lossy, sp, "kiss://127.0.0.1:" + std::to_string(lossy.kissPort(0)),
                                         "IK0KIS", kissLikeAgw(sp), false, way)
                              : bothWays(lossy, sp, "agw://127.0.0.1:" + std::to_string(lossy.agwPort(0)),
                                         "IK0ABC", {}, false, way);
        Both& into = ours ? kiss[i] : agw[i];
        if (out)
          into.out = run.out;
        else
          into.in = run.in;
      } catch (...) {
        failed[j] = std::current_exception();
      }
    });
  for (std::thread& t : runs) t.join();
  for (const std::exception_ptr& e : failed)
    if (e) std::rethrow_exception(e);
  for (size_t i = 0; i < kRuns; ++i) {
    Lossy& into = i < std::size(kSeeds) ? dropped : damaged;
    into.agw.push_back(agw[i]);
    into.kiss.push_back(kiss[i]);
  }
}

}  // namespace

void measureDirewolf(int bitRate) {
  const Speed sp = bitRate == 1200 ? Speed{1200, 5120, "9"} : Speed{9600, 20480, "7"};
  if (!DirewolfRig::available()) {
    addFigure({sp.name("YAPP through Direwolf"), "not measured", ">= 100 %, < 1 %", false,
               "direwolf is not installed (scripts/install-deps.sh --tests)"});
    return;
  }
  std::printf("%s. YAPP through Direwolf at %d bit/s ...\n", sp.figure, sp.bitRate);
  std::fflush(stdout);
  DirewolfRig rig(0, 1, test::RigPath::direct, 0, sp.bitRate);
  const double raw = rawThroughput(rig, sp);
  addFigure({sp.name("Raw AGWPE throughput of the Direwolf channel"), fixed(raw, 0) + " B/s", "", false,
             std::to_string(sp.fileSize / 1024) +
                 " kB in 'D' frames of 256 bytes between two stations, MODEM " + std::to_string(sp.bitRate),
             true});

  const Both agw = bothWays(rig, sp, "agw://127.0.0.1:" + std::to_string(rig.agwPort(0)), "IK0ABC");
  addTransfer(sp.name("YAPP from NODUS through Direwolf (F4 Y)"), agw.out, raw, sp);
  addTransfer(sp.name("YAPP to NODUS through Direwolf (F3 Y)"), agw.in, raw, sp);
  if (sp.bitRate == 9600) {
    // A run through nodus-tnc that fails is told, and the rows after it
    // are still measured.
    const std::function<void()> served[] = {[&] { measureAgwServed(sp); },
                                            [&] { measureServedTnc(sp, agw); }};
    for (const std::function<void()>& measure : served) {
      try {
        measure();
      } catch (const std::runtime_error& e) {
        addFigure({sp.name("YAPP through nodus-tnc"), "failed", ">= 98 %", false,
                   std::string(e.what()).substr(0, 200)});
      }
    }
  }
  // KISS: NODUS's own AX.25 link on the KISS port of the same Direwolf.
  const std::string kissDevice = "kiss://127.0.0.1:" + std::to_string(rig.kissPort(0));
  const Both kissClean = bothWays(rig, sp, kissDevice, "IK0KIS", kissLikeAgw(sp));
  addKiss(sp, "clean", kissClean, agw);
  if (sp.bitRate == 9600)
    addKiss(sp, "clean, PACLEN 128", bothWays(rig, sp, kissDevice, "IK0KIT", kissLikeAgw(sp, "128")), agw,
            true);
  addAirGoals(sp, kissClean);
  // The same through a channel that drops one transmission in ten, and one
  // that loses one frame in twenty inside transmissions, each over the seeds.
  Lossy dropped, damaged;
  measureLossy(sp, dropped, damaged);
  addLossy(sp, "1 transmission in 10 dropped", dropped, kissClean, kDroppedGoal);
  addLossy(sp, "1 frame in 20 lost", damaged, kissClean, kDamagedGoal);
}

}  // namespace nodus::bench
