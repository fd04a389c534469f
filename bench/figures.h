// The figures of the benchmark program, one run function each, and the
// screen the in-process figures draw on.
#pragma once
#include <memory>
#include <string>

#include "rig.h"

namespace nodus::bench {

void measureWaits();                // 1
void measureThroughput();           // 2
void measureThrottled(bool quick);  // 3 (quick: 115200 bit/s only)
void measureRendering();            // 4
// The real binary: the start figure (6), the idle CPU (1) and size (5).
void measureBinary(bool startFigure, bool idleFigures);
// Resident size over 1000 transfers (5).
void measureGrowth();
// YAPP through two real Direwolf instances against their raw throughput,
// at 9600 bit/s (7) or 1200 (9).
void measureDirewolf(int bitRate);
// Two streams of nodus-tnc at once over KISS against one alone (7).
void measureStreams();
// Resident size and F1's answer while servers flood the binary (8), then
// nodus-tnc's resident size under its clients' and its radio's floods.
void measureFlood();
void measureTncFlood();

// The real terminal screen on a pseudo-terminal when the program has one,
// else the grid alone; screenKind() names which.
std::unique_ptr<Screen> makeScreen();
std::string screenKind();

}  // namespace nodus::bench
