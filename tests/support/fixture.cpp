// The test fixture's set-up: a fresh temporary drive C: per test.
#include "fixture.h"

#include <fstream>

#include "helpers.h"

namespace nodus::test {

namespace {

// Runs inside the constructor's initializer list, since the references `n` and `st` need a live
// Nodus to bind to. The drive map is made first because Nodus is built on *files; holder and files
// keep the ownership.
Nodus& makeNodus(std::unique_ptr<Nodus>& holder, TestLink& link, TestConsole& con, TestClock& clock,
                 std::unique_ptr<DosFiles>& files, RecordingShell& shell, const fs::path& dir) {
  files = std::make_unique<DosFiles>(std::map<char, fs::path>{{'C', dir}});
  holder = std::make_unique<Nodus>(link, con, clock, *files, shell);
  initTerminalState(holder->st);
  return *holder;
}
}  // namespace

// The initializers rely on the declaration order in the class: everything handed to makeNodus must
// stand before `n`, and `n` before `st`.
NodusTest::NodusTest()
    : dir(makeTempFolder("nodus-test")),
      n(makeNodus(nodusPtr, link, con, clock, files, shell, dir)),
      st(n.st) {
  link.opened = true;
  // The status screen's free memory is a figure of the test's, not the host's.
  n.freeMemory = [] { return int64_t(256) << 20; };
}

NodusTest::~NodusTest() {
  // The file is closed before its folder goes; nodusPtr itself is destroyed only after this body.
  // The error_code overload of remove_all reports a failure without throwing from the destructor.
  n.transferFile.closeQuietly();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

std::string NodusTest::screen() const {
  std::string out;
  for (int r = 1; r <= Console::kRows; ++r) {
    std::string row = con.rowText(r);
    // On a blank row find_last_not_of gives npos, and npos + 1 wraps to 0, so the whole row is
    // erased.
    row.erase(row.find_last_not_of(' ') + 1);
    out += row;
    if (r < Console::kRows) out += '\n';
  }
  return out;
}

void NodusTest::writeFile(const std::string& name, const std::string& content) {
  std::ofstream(dir / name, std::ios::binary) << content;
}

std::string NodusTest::readFile(const std::string& name) const { return fileBytes(dir / name); }

bool NodusTest::hasFile(const std::string& name) const { return fs::exists(dir / name); }

}  // namespace nodus::test
