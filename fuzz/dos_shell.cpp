// Fuzz target: the DOS command interpreter fed arbitrary command lines, as
// the operator's F10 menu and a station in remote DOS mode give them. Beside
// crashes it checks that no command reads, writes, deletes or hands to an
// external program anything beside the drive.
#include "base/failure.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

void checkScreen(const World& w, const std::string& lines) {
  if (lines.find(kOutsideSecret) != std::string::npos) return;
  for (int r = 1; r <= Console::kRows; ++r)
    if (w.con->rowText(r).find(kOutsideSecret) != std::string::npos) broken("outside secret on the screen");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  w.reset({{"CAT0", "capture"}, {"TT/cat1.txt", "capture"}});
  std::string lines(reinterpret_cast<const char*>(data), size);
  w.told(lines);
  // One command per line, as many as a short session holds.
  size_t from = 0;
  for (int i = 0; i < 16 && from <= lines.size(); ++i) {
    size_t end = lines.find('\n', from);
    if (end == std::string::npos) end = lines.size();
    try {
      w.dosShell->run(lines.substr(from, end - from));
    } catch (const Failure&) {
      // Reported by the error handler in the program; the next line goes on.
    }
    checkScreen(w, lines);
    from = end + 1;
  }
  w.nodus->transferFile.closeQuietly();
  w.checkOutsideUntouched();
  w.checkNoOutsideSecret();
  w.checkNoDescriptorLeft();
  w.checkProgramArguments(w.drive);
  return 0;
}
