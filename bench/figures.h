// The figures of the benchmark program, one run function each, and the
// screen the in-process figures draw on.
#pragma once
#include <memory>
#include <string>

#include "rig.h"

namespace nodus::bench {

void measureWaits();           // 1
void measureThroughput();      // 2
void measureThrottled(bool quick);  // 3 (quick: 115200 bit/s only)
void measureRendering();       // 4
void measureBinary();          // 5 and 6, and the idle binary's CPU

// The real terminal screen on a pseudo-terminal when the program has one,
// else the grid alone; screenKind() names which.
std::unique_ptr<Screen> makeScreen();
std::string screenKind();

}  // namespace nodus::bench
