// Fuzz target: a YAPP reception fed arbitrary link bytes, started from the
// capture menu (new file, automatic or manual resume) or by AutoYapp.
// Beside crashes it checks that no file grows past the size its sender
// announced, that a resumed file keeps the bytes before its resume point, and
// that nothing beside the drive is touched.
#include <algorithm>

#include "app/app.h"
#include "base/text.h"
#include "core/core.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

enum class Start { capture, autoResume, manualResume, autoYapp, count };

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  Input in(data, size);
  const auto start = Start(in.byte() % uint8_t(Start::count));
  const size_t pace = in.byte() % 64;
  const auto ending = Ending(in.byte() % 3);
  const size_t partialSize = 200 + size_t(in.byte()) * 8;
  const int manualCount = in.byte() * 8;
  const uint8_t escAt = in.byte();

  w.reset({{"PART.BIN", pattern(partialSize, 1)}, {"KEEP.BIN", pattern(300, 2)}});
  Nodus& n = *w.nodus;
  const std::string F3 = extendedKey(scan::f1 + 2);
  switch (start) {
    case Start::capture:
      w.con->press(F3);
      w.con->type("Y\r\rRX.BIN\r");
      break;
    case Start::autoResume:
      w.con->press(F3);
      w.con->type("R\r\r\rPART.BIN\r");
      break;
    case Start::manualResume:
      w.con->press(F3);
      w.con->type("R\r" + std::to_string(manualCount) + "\r\rPART.BIN\r");
      break;
    default:
      n.st.autoYapp = 1;
      break;
  }
  // An operator who gives up part of the way through.
  if (escAt > 200) w.con->pressAt(double(escAt - 200), n.st.ESC);

  // The largest size announced for each file while it was the transfer file,
  // and the resume point asked for.
  std::map<fs::path, int64_t> announced;
  int64_t resumeAt = -1;
  std::string seenName;
  fs::path seenPath;
  w.observe = [&] {
    const TerminalState& t = n.st;
    if (t.transferMode != 1 || t.fileName.empty()) return;
    if (t.fileName != seenName) {
      seenName = t.fileName;
      seenPath = w.files->reachable(seenName) ? fs::weakly_canonical(w.files->resolve(seenName)) : fs::path();
    }
    if (seenPath.empty()) return;
    if (t.fileLength > 0) announced[seenPath] = std::max<int64_t>(announced[seenPath], t.fileLength);
    if (t.resumeRequested == 1)
      resumeAt = resumeAt < 0 ? t.resumeOffset : std::min<int64_t>(resumeAt, t.resumeOffset);
  };
  w.script(in.rest(), pace, ending);
  w.run([](Nodus& nn) { mainLoop(nn); });

  w.checkOutsideUntouched();
  w.checkNoOutsideSecret();
  w.checkNoDescriptorLeft();
  const auto& before = w.originalDrive();
  for (auto& [p, now] : w.driveNow()) {
    fs::path real = fs::weakly_canonical(p);
    auto was = before.find(p);
    const int64_t had = was == before.end() ? 0 : int64_t(was->second.size());
    const int64_t limit = std::max(had, announced.count(real) ? announced[real] : 0);
    if (int64_t(now.size()) > limit) broken("file grew past its announced size: " + p.string());
    if (was == before.end() || was->second == now || was->second.empty()) continue;
    // A file with content changes only as the target of a resume, and then
    // only after its resume point.
    if (p.filename() != "PART.BIN" || resumeAt < 0) broken("existing file changed: " + p.string());
    if (now.compare(0, size_t(resumeAt), was->second, 0, size_t(resumeAt)) != 0)
      broken("bytes before the resume point changed");
  }
  return 0;
}
