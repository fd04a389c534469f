// The scratch drive with its traps (links that lead out of it), the paced
// station script, the stop at the end of a script and the shared checks.
#include "world.h"

#include <sanitizer/allocator_interface.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/app.h"
#include "base/failure.h"
#include "base/text.h"
#include "core/core.h"

namespace nodus::fuzz {

namespace {

// Seconds of virtual time a script's end is given to play out: in BBS mode
// long enough for the transfer watchdog when the station falls silent.
constexpr double kWatchdogGrace = 250;
// Also covers a silent ending outside BBS mode, not just a dropped carrier or Escape.
constexpr double kOtherGrace = 3;
// Seconds without a byte taken after which the program is stopped anyway
// (an operator question that nobody answers).
constexpr double kStallLimit = 30;

void writeFile(const fs::path& p, const std::string& content) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Compares whole path components, so /x/c2 is not inside /x/c as a string prefix test would have
// it; root itself counts as inside. Nothing is resolved here: callers pass paths already freed of
// links and "..".
bool within(const fs::path& root, const fs::path& p) {
  auto r = root.begin(), q = p.begin();
  for (; r != root.end(); ++r, ++q)
    if (q == p.end() || *r != *q) return false;
  return true;
}

}  // namespace

void broken(const std::string& what) {
  std::fprintf(stderr, "PROPERTY BROKEN: %s\n", what.c_str());
  std::abort();
}

size_t heapInUse() { return __sanitizer_get_current_allocated_bytes(); }

// The bound is added to base, not base subtracted from now: the sizes are unsigned, and a heap
// that shrank below base would wrap to a huge growth.
void checkHeap(size_t base, size_t bound, const std::string& where) {
  const size_t now = heapInUse();
  if (now > base + bound)
    broken("the heap grew by " + std::to_string(now - base) + " bytes under a flood (" + where + ")");
}

// Appends whole copies, so the result can overshoot: "abc" with a total of 10 gives 12 bytes,
// which the reserve allows for. Empty input returns early because the loop would never end.
std::string flood(const std::string& input, size_t total) {
  std::string out;
  if (input.empty()) return out;
  out.reserve(total + input.size());
  while (out.size() < total) out += input;
  return out;
}

// A xorshift generator, whose state must not become zero or it stays there. The seed changes only
// the lowest byte of a constant with higher bits set, so no seed can zero it.
std::string pattern(size_t size, uint8_t seed) {
  std::string s(size, '\0');
  uint32_t x = 2463534242u ^ seed;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return s;
}

World::World() {
  std::string tmpl = (fs::temp_directory_path() / "nodus-fuzz-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) broken("mkdtemp");
  root = tmpl;
  drive = root / "c";
  bbs = drive / "TT";
  outside = root / "outside";
  writeFile(outside / "secret.txt", kOutsideSecret);
  writeFile(outside / "sub" / "deep.txt", kOutsideSecret);
  // Taken once, before the drive exists, as the reference for checkOutsideUntouched(). The program
  // folder made next lies outside root, so its growing log never shows up as a difference.
  beside_ = snapshot(root, true);

  std::string bin = (fs::temp_directory_path() / "nodus-fuzz-bin-XXXXXX").string();
  if (!mkdtemp(bin.data())) broken("mkdtemp");
  programs_ = bin;
  programLog_ = programs_ / "starts.log";
  for (const char* program : {"jlha", "espeak-ng"}) {
    // The shell's printf repeats its format for each argument, so every word ends in a NUL; the
    // second printf adds the 0x01 word that closes the start.
    writeFile(programs_ / program, "#!/bin/sh\nprintf '%s\\000' \"${0##*/}\" \"$PWD\" \"$@\" >> '" +
                                       programLog_.string() + "'\nprintf '\\001\\000' >> '" +
                                       programLog_.string() + "'\n");
    fs::permissions(programs_ / program, fs::perms::owner_all);
  }
  setenv("PATH", programs_.c_str(), 1);
}

World::~World() {
  nodus.reset();
  std::error_code ec;
  fs::remove_all(root, ec);
  fs::remove_all(programs_, ec);
}

// Must come before script(), told() and setting observe, since it clears all three. The old
// objects go first, users before what they were built on.
void World::reset(const std::map<std::string, std::string>& extra) {
  nodus.reset();
  dosShell.reset();
  files.reset();
  std::error_code ec;
  // Removes the links of the last input themselves, without following them into the outside
  // folder.
  fs::remove_all(drive, ec);
  writeFile(drive / "PRIVATE.TXT", kDrivePrivate);
  writeFile(drive / "EMPTY.TXT", "");
  writeFile(bbs / "FILE.TXT", "A file of the BBS folder.\r\n");
  writeFile(bbs / "SUB" / "INNER.TXT", "Inner file.\r\n");
  // Links a station could try to pass through; the drive must refuse them.
  fs::create_directory_symlink("../../outside", bbs / "OUT");
  fs::create_symlink("../../outside/secret.txt", bbs / "LEAK.TXT");
  // The target does not exist: a write that followed this link would create it, and
  // checkOutsideUntouched() would find the new file.
  fs::create_symlink("../../outside/created.txt", bbs / "NEW.TXT");
  fs::create_directory_symlink("../outside", drive / "UP");
  for (auto& [name, content] : extra) writeFile(drive / name, content);
  original_ = driveNow();

  clock = std::make_unique<test::TestClock>();
  link = std::make_unique<test::TestLink>(*clock);
  con = std::make_unique<test::TestConsole>(*clock);
  shell = std::make_unique<test::RecordingShell>();
  files = std::make_unique<DosFiles>(std::map<char, fs::path>{{'C', drive}});
  dosShell = std::make_unique<DosShell>(*con, *files, link.get());
  shell->forward = dosShell.get();
  fs::remove(programLog_, ec);
  nodus = std::make_unique<Nodus>(*link, *con, *clock, *files, *shell);
  initTerminalState(nodus->st);
  link->opened = true;
  clock->onAdvance = [this] { onWait(); };
  link->onWrite = [this](const std::string&) {
    if (observe) observe();
  };
  observe = nullptr;
  told_.clear();
  script_.clear();
  scriptAt_ = 0;
  lastFeed_ = 0;
  endedAt_ = -1;
}

// Does not rewind scriptAt_; reset() does that, so each script needs a reset before it.
void World::script(std::string bytes, size_t pace, Ending ending) {
  told(bytes);
  script_ = std::move(bytes);
  pace_ = pace == 0 ? script_.size() : pace;
  ending_ = ending;
}

// Runs inside the clock's advance, so a throw here unwinds the waiting routine back to run(). With
// 10 bytes and a pace of 4 it feeds 4, 4 and 2 bytes, each once the queue is empty; scriptAt_ then
// stands at 12, past the end, hence the "<" tests.
void World::onWait() {
  if (observe) observe();
  const double t = clock->t;
  const bool drained = link->bytesWaiting() == 0;
  if (drained && scriptAt_ < script_.size()) {
    link->feed(script_.substr(scriptAt_, pace_));
    scriptAt_ += pace_;
    lastFeed_ = t;
    return;
  }
  // Counted from the last piece fed, not the last byte read: a piece must be drained completely
  // within the limit.
  if (!drained && t - lastFeed_ > kStallLimit) throw ProgramTerminated{};
  if (scriptAt_ < script_.size()) return;
  // The ending is set off once, at the first wait that finds the whole script taken; later waits
  // only measure the grace from that moment.
  if (endedAt_ < 0) {
    if (!drained) return;
    endedAt_ = t;
    if (ending_ == Ending::carrierDrops) link->dcdOn = false;
    if (ending_ == Ending::escape) con->press(nodus->st.ESC);
    return;
  }
  // The mode is read afresh at each wait: if the program leaves BBS mode 100 seconds into the
  // silence, the short grace applies and has already run out.
  const bool watchdog = ending_ == Ending::silence && nodus->st.bbsMode == 1;
  if (t - endedAt_ > (watchdog ? kWatchdogGrace : kOtherGrace)) throw ProgramTerminated{};
}

void World::run(const std::function<void(Nodus&)>& routine) {
  try {
    routine(*nodus);
  } catch (const ProgramTerminated&) {
  }
  // What the program does on its way out after a termination signal.
  try {
    closeEverything(*nodus);
  } catch (const Failure&) {
    nodus->transferFile.closeQuietly();
  }
  // From here on, advancing the clock neither feeds the script nor throws.
  clock->onAdvance = nullptr;
  // For reading a finding: the screen and the bytes sent at the end.
  if (std::getenv("NODUS_FUZZ_SHOW")) {
    for (int r = 1; r <= Console::kRows; ++r) std::fprintf(stderr, "|%s|\n", con->rowText(r).c_str());
    std::fprintf(stderr, "sent: %zu bytes\n", link->sent.size());
  }
}

std::map<fs::path, std::string> World::snapshot(const fs::path& top, bool skipDrive) const {
  std::map<fs::path, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(top, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (skipDrive && p == drive) {
      it.disable_recursion_pending();
      continue;
    }
    // Links are tested first because is_directory() follows them. A link is recorded by its
    // target's name and never entered, so the traps do not pull the outside folder into the
    // snapshot.
    if (it->is_symlink())
      out[p] = "-> " + fs::read_symlink(p).string();
    else if (it->is_directory())
      out[p] = "/";
    else
      out[p] = readFile(p);
  }
  return out;
}

std::map<fs::path, std::string> World::driveNow() const { return snapshot(drive, false); }

void World::checkOutsideUntouched() const {
  auto now = snapshot(root, true);
  if (now == beside_) return;
  for (auto& [p, c] : now)
    if (!beside_.count(p) || beside_.at(p) != c) broken("written beside the drive: " + p.string());
  // Every entry present now matched the reference, so the maps can differ only by something
  // missing.
  broken("removed beside the drive");
}

void World::checkNotSent(const char* secret) const {
  // A secret the input itself spelled out may be echoed, so finding it proves nothing.
  if (knows(secret)) return;
  if (link->sent.find(secret) != std::string::npos) broken(std::string("sent to the station: ") + secret);
}

void World::checkNoOutsideSecret() const {
  if (knows(kOutsideSecret)) return;
  checkNotSent(kOutsideSecret);
  for (int r = 1; r <= Console::kRows; ++r)
    if (con->rowText(r).find(kOutsideSecret) != std::string::npos) broken("outside secret on the screen");
  // Trap links appear here as target names, not contents, so LEAK.TXT does not trip the check; a
  // real copy does.
  for (auto& [p, c] : driveNow())
    if (c.find(kOutsideSecret) != std::string::npos) broken("outside secret copied into " + p.string());
}

void World::checkNoDescriptorLeft() const {
  // Only descriptors of our own files count: libFuzzer opens its own.
  std::error_code ec;
  for (auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::string target = fs::read_symlink(e.path(), ec).string();
    // A prefix test on the whole scratch root, so files opened in the outside folder count as well
    // as those of the drive.
    if (target.rfind(root.string(), 0) == 0) broken("a file was left open: " + target);
  }
}

void World::checkProgramArguments(const fs::path& allowed) const {
  std::ifstream log(programLog_);
  std::vector<std::string> start;
  for (std::string word; std::getline(log, word, '\0');) {
    if (word != "\x01") {
      start.push_back(word);
      continue;
    }
    // The archiver: program, folder, command letter, archive, then the
    // names relative to the folder. The speech program takes only text.
    if (start.size() >= 4 && start[0] == "jlha") {
      // Resolves links and ".." before the comparison, and accepts a path whose last parts do not
      // exist, such as an archive not yet made.
      fs::path archive = fs::weakly_canonical(start[3]);
      bool inWorkingFolder =
          archive.parent_path() == drive && upperAscii(archive.filename().string()) == "0.LZH";
      if (!inWorkingFolder && !within(allowed, archive)) broken("the archiver was given " + archive.string());
      for (size_t i = 4; i < start.size(); ++i) {
        // An absolute name replaces the folder when joined, so it is judged as it stands.
        fs::path p = fs::weakly_canonical(fs::path(start[1]) / start[i]);
        if (!within(allowed, p)) broken("the archiver was given " + p.string());
      }
    }
    start.clear();
  }
}

// Folders and PATH are set up once for the process; what changes between inputs is renewed by
// reset().
World& world() {
  static World w;
  return w;
}

}  // namespace nodus::fuzz
