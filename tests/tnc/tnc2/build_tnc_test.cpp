// The one builder of the software TNC: the memory kept under the program's
// name, the call from the command line or the memory, the defaults each
// program gives, and a radio side without a channel refused before any TNC
// (and so any memory) is made.
#include "tnc/tnc2/build_tnc.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include "helpers.h"
#include "test_platform.h"
#include "tnc/tnc2/tnc_commands.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// The state folder in a temporary folder of the test's for as long as it runs.
class BuildTnc : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* state = std::getenv("XDG_STATE_HOME")) saved_ = state;
    dir_ = makeTempFolder("build-tnc");
    setenv("XDG_STATE_HOME", dir_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_)
      setenv("XDG_STATE_HOME", saved_->c_str(), 1);
    else
      unsetenv("XDG_STATE_HOME");
    fs::remove_all(dir_);
  }
  fs::path memoryOf(const std::string& name) const { return tncStateFile(dir_ / "nodus", name); }
  void remember(const std::string& name, const std::string& lines) {
    fs::create_directories(dir_ / "nodus");
    std::ofstream(memoryOf(name)) << lines;
  }
  std::string refusal(TncBuild build) {
    try {
      buildTnc(clock, std::move(build));
    } catch (const std::invalid_argument& e) {
      return e.what();
    }
    return "";
  }

  TestClock clock;

 private:
  fs::path dir_;
  std::optional<std::string> saved_;
};

// What the TNC answers a line within a few seconds (the simulated stations'
// wire is paced).
std::string typed(TestClock& clock, SoftwareTnc& tnc, const std::string& line) {
  EXPECT_TRUE(tnc.write(line + "\r"));
  std::string out;
  for (int i = 0; i < 20; ++i) {
    clock.t += 0.25;
    tnc.service();
    while (tnc.bytesWaiting() > 0) out += char(tnc.readByte());
  }
  return out;
}

// No device: the simulated stations, the program's defaults, and the call
// given, which goes into the memory of the program's name.
TEST_F(BuildTnc, TheSimulatedStationsWithTheProgramsDefaultsAndItsMemory) {
  remember("mine", "MYCALL IK0MEM\n");
  TncBuild build;
  build.mycall = "IK0ABC";
  build.memoryName = "mine";
  build.options.settings = nodusTncDefaults();
  {
    BuiltTnc built = buildTnc(clock, build);
    ASSERT_NE(built.tnc, nullptr);
    EXPECT_EQ(built.channel, nullptr);
    built.tnc->open("com1:9600,n,8,1");
    built.tnc->service();
    const std::string answers = typed(clock, *built.tnc, "my") + typed(clock, *built.tnc, "mon");
    EXPECT_NE(answers.find("MYCALL   IK0ABC"), std::string::npos) << answers;
    // NODUS's defaults, not a TNC-2's.
    EXPECT_NE(answers.find("MONITOR  OFF"), std::string::npos) << answers;
  }
  const std::string kept = fileBytes(memoryOf("mine"));
  EXPECT_NE(kept.find("MYCALL IK0ABC"), std::string::npos) << kept;
  EXPECT_EQ(kept.find("MONITOR"), std::string::npos) << kept;
}

// A radio side needs a call: the command line's, or the memory's where the
// program lets it do.
TEST_F(BuildTnc, ARadioSideTakesTheCallFromTheCommandLineOrTheMemory) {
  TncBuild build;
  build.option = "--radio";
  build.device = "agw://127.0.0.1";
  build.memoryName = "served";
  EXPECT_EQ(refusal(build), "--radio agw://... needs --mycall CALL");
  build.callFromMemory = true;
  EXPECT_EQ(refusal(build), "--mycall is missing, and the TNC's memory holds no call");
  remember("served", "MYCALL IK0MEM\n");
  EXPECT_EQ(refusal(build), "");
  // A bad text is told once the call is there.
  build.device = "agw://127.0.0.1/999";
  EXPECT_EQ(refusal(build), "bad --radio \"agw://127.0.0.1/999\": give it as agw://HOST[:PORT][/N]");
}

// The channel wanted: a KISS radio has one; an AGWPE server runs its links
// itself and is refused before the TNC could write its memory.
TEST_F(BuildTnc, AChannelWantedIsTheKissRadiosAndAnAgwServerIsRefused) {
  TncBuild build;
  build.device = "kiss://127.0.0.1:8001";
  build.mycall = "IK0ABC";
  build.memoryName = "kiss";
  build.channelWanted = true;
  EXPECT_NE(buildTnc(clock, build).channel, nullptr);
  EXPECT_TRUE(fs::exists(memoryOf("kiss")));

  build.device = "agw://127.0.0.1";
  build.memoryName = "agw";
  EXPECT_THROW(buildTnc(clock, build), NoChannel);
  EXPECT_FALSE(fs::exists(memoryOf("agw")));
  build.channelWanted = false;
  EXPECT_EQ(buildTnc(clock, build).channel, nullptr);
}

}  // namespace
}  // namespace nodus::test
