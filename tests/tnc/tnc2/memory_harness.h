// The TNC on the simulated radio with a memory in a folder of the test's, on
// a clock of its own: what is typed, what it answers, DISPLAY's lines.
#pragma once
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "test_platform.h"
#include "tnc/radio/sim_radio.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus::test {

struct MemoryHarness {
  explicit MemoryHarness(const std::filesystem::path& file, std::vector<std::string> commands = {}) {
    TncOptions o;
    o.settings.autolf = false;  // a TNC-2's defaults, its lines ended with CR alone
    o.pacing = false;
    o.memory = file;
    o.commands = std::move(commands);
    tnc = std::make_unique<SoftwareTnc>(clock, std::make_unique<SimRadio>(), o);
    tnc->open("com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000");
  }
  std::string drain() {
    std::string s;
    while (tnc->bytesWaiting() > 0) s += char(tnc->readByte());
    return s;
  }
  std::string type(const std::string& line) {
    EXPECT_TRUE(tnc->write(line + "\r"));
    return drain();
  }
  // DISPLAY's lines, without the echo (when ECHO is ON) and the prompt.
  std::string display() {
    std::string out = type("disp");
    const std::string echo = "disp\r", prompt = "cmd:";
    if (out.rfind(echo, 0) == 0) out.erase(0, echo.size());
    EXPECT_EQ(out.substr(out.size() - prompt.size()), prompt) << out;
    return out.substr(0, out.size() - prompt.size());
  }
  void wait(double seconds) {
    clock.t += seconds;
    tnc->service();
  }
  TestClock clock;
  std::unique_ptr<SoftwareTnc> tnc;
};

}  // namespace nodus::test
