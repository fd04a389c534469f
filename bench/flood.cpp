// Figure 8: the nodus binary while a loopback AGWPE server, and then a KISS
// server, send it 100 MB as fast as they can for its connected station, and
// a KISS server 400 MB of UI frames it only monitors: the largest resident
// size it reaches, and how long F1 (and Alt-0 behind it) take to be
// answered meanwhile. Then nodus-tnc (tnc_flood.cpp).
#include <algorithm>
#include <cstdio>
#include <stdexcept>
#include <vector>

#include "figures.h"
#include "flood_server.h"
#include "platform/link/agw_codec.h"
#include "running_nodus.h"
#include "tnc/ax25/ax25_frame.h"
#include "tnc/radio/kiss.h"

namespace nodus::bench {

namespace {

constexpr size_t kFlood = size_t(100) << 20;
constexpr size_t kHeardFlood = size_t(400) << 20;
constexpr double kFloodLimit = 60;  // seconds a server may take for its 100 MB
constexpr long kResidentGoalKb = 16 * 1024;
constexpr double kAnswerGoal = 0.2;
constexpr int kPresses = 20;
const char* const kMycall = "IK0ABC";
const char* const kStation = "N0FLD";

// The AGWPE server's words: the port list and the call registered, the
// station connected, then its data frames.
std::string agwGreet() {
  return encodeAgw({0, 'G', 0, "", "", std::string("1;Port1 flood;\0", 15)}) +
         encodeAgw({0, 'X', 0, kMycall, "", std::string(1, '\1')});
}

// The connected station's data, 64 frames at a time, after its connect.
class AgwStation {
 public:
  std::string next() {
    static const std::string frame = encodeAgw({0, 'D', 0xF0, kStation, kMycall, payload(256)});
    std::string out;
    if (!connected_) out = encodeAgw({0, 'C', 0, kStation, kMycall, "*** CONNECTED With Station N0FLD\r"});
    connected_ = true;
    for (int i = 0; i < 64; ++i) out += frame;
    return out;
  }

 private:
  bool connected_ = false;
};

// The KISS server's station: SABM, then I frames in sequence, modulo 8,
// whatever NODUS answers.
Ax25Frame toNodus(Ax25Type type) {
  Ax25Frame f;
  f.dest = *parseCall(kMycall);
  f.source = *parseCall(kStation);
  f.type = type;
  f.command = true;
  return f;
}

class KissStation {
 public:
  std::string next() {
    std::string out;
    if (!called_) {
      Ax25Frame sabm = toNodus(Ax25Type::SABM);
      sabm.pf = true;
      out += kissEncode(0, kiss::kData, encodeAx25(sabm));
      called_ = true;
    }
    static const std::string data = payload(256);
    for (int i = 0; i < 64; ++i) {
      Ax25Frame f = toNodus(Ax25Type::I);
      f.ns = ns_;
      f.nr = 0;
      f.pid = kAx25NoLayer3;
      f.info = data;
      ns_ = (ns_ + 1) % 8;
      out += kissEncode(0, kiss::kData, encodeAx25(f));
    }
    return out;
  }

 private:
  bool called_ = false;
  int ns_ = 0;
};

// `typed` goes to the TNC before the flood; `what` says what the flood is.
void measureOne(const std::string& name, const std::string& device, FloodServer& server,
                const std::string& what, const std::string& typed = {}, double limit = kFloodLimit) {
  TempDir folder;
  RunningNodus nodus(folder.path(), {NODUS_BINARY, "--device", device, "--mycall", kMycall});
  if (nodus.until("Ok Programma in funzione", 15) < 0) throw std::runtime_error("nodus did not start");
  if (!typed.empty()) {
    nodus.type(typed);
    if (nodus.until(" was ", nodus.elapsed() + 5) < 0) throw std::runtime_error("the TNC did not answer");
  }
  const long idleKb = residentKb(nodus.pid());
  server.start();
  const double start = now();
  long peakKb = 0;
  std::vector<double> answers;
  double nextPress = start + 0.2;
  while (!server.done() && now() - start < limit) {
    peakKb = std::max(peakKb, residentKb(nodus.pid()));
    if (now() >= nextPress && int(answers.size()) < kPresses) {
      nodus.forget();
      // The status screen of F1 scrolls away under the flood before a frame
      // shows it; Alt-0 right behind it asks its question and waits, so the
      // question on the screen is F1 handled and the next key too.
      const double pressed = nodus.elapsed();
      nodus.type(
          "\x1bOP\x1b"
          "0");  // F1, Alt-0
      const double shown = nodus.until("Sei sicuro di voler uscire", pressed + 5);
      answers.push_back(shown < 0 ? 5 : shown - pressed);
      nodus.type("n\r");
      nextPress = now() + 0.25;
    }
    sleepFor(0.05);
  }
  peakKb = std::max(peakKb, residentKb(nodus.pid()));
  const double took = now() - start;
  std::sort(answers.begin(), answers.end());
  const double worst = answers.empty() ? 5 : answers.back();
  const std::string conditions =
      std::to_string(server.sent() >> 20) + " MB sent in " + fixed(took, 1) + " s, " + what + ", loopback";
  addFigure({std::string("8. Resident size under a flood, ") + name,
             std::to_string(peakKb / 1024) + "." + std::to_string(peakKb % 1024 * 10 / 1024) + " MB",
             "< 16 MB", peakKb > 0 && peakKb < kResidentGoalKb,
             "largest VmRSS sampled every 50 ms (" + fixed(double(idleKb) / 1024, 1) +
                 " MB before the flood), " + conditions});
  addFigure({std::string("8. F1 answered under a flood, ") + name, fixed(worst * 1000, 0) + " ms", "< 200 ms",
             !answers.empty() && worst < kAnswerGoal,
             "slowest of " + std::to_string(answers.size()) +
                 " presses of F1 then Alt-0, until the exit question shows, " + conditions});
}

}  // namespace

void measureFlood() {
  std::printf("\nThe nodus binary under a flood from an AGWPE server and from a KISS server\n");
  const char* const connected = "256-byte frames for the connected station";
  {
    AgwStation station;
    FloodServer agw(
        agwGreet, [&station] { return station.next(); }, kFlood);
    measureOne("AGWPE", "agw://127.0.0.1:" + std::to_string(agw.port), agw, connected);
  }
  {
    KissStation station;
    FloodServer kiss([] { return std::string(); }, [&station] { return station.next(); }, kFlood);
    measureOne("KISS", "kiss://127.0.0.1:" + std::to_string(kiss.port), kiss, connected);
  }
  {
    FloodServer kiss([] { return std::string(); }, heardUiFrames, kHeardFlood);
    measureOne("KISS, MONITOR ON, UI frames heard", "kiss://127.0.0.1:" + std::to_string(kiss.port), kiss,
               "UI frames of 256 bytes to CQ, MONITOR ON", "mon on\r", 3 * kFloodLimit);
  }
  measureTncFlood();
}

}  // namespace nodus::bench
