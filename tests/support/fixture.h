// A NODUS on the test platform: a temporary folder as drive C:, the scripted
// link and keyboard, the test clock, and helpers to read the screen and files.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "core/nodus.h"
#include "test_platform.h"

namespace nodus::test {

class NodusTest : public ::testing::Test {
 protected:
  NodusTest();
  ~NodusTest() override;

  // The screen, rows joined by '\n', trailing blanks of each row dropped.
  std::string screen() const;
  bool onScreen(const std::string& text) const { return screen().find(text) != std::string::npos; }
  // Files in drive C: by host-relative name.
  void writeFile(const std::string& name, const std::string& content);
  std::string readFile(const std::string& name) const;
  bool hasFile(const std::string& name) const;

  fs::path dir;  // the host folder of drive C:
  TestClock clock;
  TestLink link{clock};
  TestConsole con{clock};
  RecordingShell shell;
  std::unique_ptr<DosFiles> files;
  std::unique_ptr<Nodus> nodusPtr;
  Nodus& n;
  TerminalState& st;
};

}  // namespace nodus::test
