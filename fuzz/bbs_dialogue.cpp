// Fuzz target: the BBS dialogue and its command interpreter fed arbitrary
// station lines, with no remote DOS key, with a key the station does not
// know, and with the station in remote DOS mode. A station without the key
// may read and write only the BBS folder (and the archive and command output
// of the working folder); no station may reach anything beside the drive.
#include "app/app.h"
#include "base/text.h"
#include "core/core.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

enum class Key { none, unknown, entered, count };

bool under(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  return true;
}

// Files the dialogue itself writes in the working folder.
bool workingFile(const World& w, const fs::path& p) {
  std::string name = upperAscii(p.filename().string());
  return p.parent_path() == w.drive && (name == "0.0" || name == "0.LZH");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  Input in(data, size);
  const auto key = Key(in.byte() % uint8_t(Key::count));
  const size_t pace = in.byte() % 32;
  const auto ending = Ending(in.byte() % 3);

  w.reset({{"0.lzh", pattern(100, 4)}});
  Nodus& n = *w.nodus;
  // As F8 leaves them with its default folder.
  n.st.bbsMode = 1;
  n.st.bbsDir = "c:\\tt\\";
  std::string station;
  if (key != Key::none) {
    n.st.remoteDosOn = 1;
    n.st.remoteDosKey = "Kk9 x";
    if (key == Key::entered) station = "kK9 X\r";
  }
  w.script(station + in.rest(), pace, ending);
  w.run([](Nodus& nn) { mainLoop(nn); });

  w.checkOutsideUntouched();
  w.checkNoOutsideSecret();
  w.checkNoDescriptorLeft();
  if (key == Key::entered) {
    w.checkProgramArguments(w.drive);
    return 0;
  }
  w.checkNotSent(kDrivePrivate);
  w.checkProgramArguments(w.bbs);
  const auto& before = w.originalDrive();
  const auto now = w.driveNow();
  for (const auto* side : {&before, &now}) {
    for (auto& [p, content] : *side) {
      if (under(w.bbs, p) || workingFile(w, p)) continue;
      auto was = before.find(p), is = now.find(p);
      if (was == before.end() || is == now.end() || was->second != is->second)
        broken("a station without the key changed " + p.string());
    }
  }
  return 0;
}
