// The DOS shell's built-in commands: DIR (also /W), DEL, ECHO, TYPE, CD and
// CLS, answering as DOS does where DOS answers instead of failing.
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fstream>

#include "base/failure.h"
#include "base/text.h"
#include "dos/dos_shell.h"

namespace nodus {

namespace {

// One command's arguments sorted by kind, each list keeping the order typed, so a complaint can
// quote the first bad switch or the second name.
struct Words {
  std::vector<std::string> names;
  std::vector<std::string> switches;
};

Words words(const std::string& args) {
  Words w;
  // Only a leading slash makes a word a switch, wherever it stands, so "DIR *.TXT /W" and "DIR /W
  // *.TXT" give the same lists.
  for (auto& word : dosArguments(args)) (word[0] == '/' ? w.switches : w.names).push_back(word);
  return w;
}

std::string padded(std::string_view text, size_t width) {
  std::string s(text);
  // Only ever lengthens: a text already wider than the column comes back uncut.
  if (s.size() < width) s.resize(width, ' ');
  return s;
}

// An 8.3 name in the two DOS columns; any other name whole.
std::string nameColumns(const std::string& name) {
  size_t dot = name.rfind('.');
  // Without a dot, substr(0, npos) takes the whole name as the base and the extension stays empty.
  std::string base = name.substr(0, dot), ext = dot == std::string::npos ? "" : name.substr(dot + 1);
  bool shortName = name != "." && name != ".." && !base.empty() && base.size() <= 8 && ext.size() <= 3;
  // 8 + 1 + 3 makes 12 characters: README.TXT becomes "README   TXT".
  if (shortName) return padded(base, 8) + " " + padded(ext, 3);
  // Padded to the same 12, so that the next column still lines up; ".profile" comes here because
  // its base is empty.
  std::string whole = padded(name, 12);
  return whole.size() > 12 ? whole + " " : whole;
}

std::string dateAndTime(const fs::path& p) {
  // Zeroed first, so that a failed stat shows the epoch and not stray memory.
  struct stat st {};
  ::stat(p.c_str(), &st);
  std::tm tm{};
  localtime_r(&st.st_mtime, &tm);
  // Hours 0 and 12 both show as 12, told apart by the letter: 0 gives 12a, 12 gives 12p, 14 gives
  // 2p.
  int hour = tm.tm_hour % 12 == 0 ? 12 : tm.tm_hour % 12;
  char text[32];
  // tm_mon counts from 0 and tm_year from 1900, so 5 March 2024 at 14:07 prints "03-05-24
  // 2:07p".
  std::snprintf(text, sizeof text, "%02d-%02d-%02d  %2d:%02d%c", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100,
                hour, tm.tm_min, tm.tm_hour < 12 ? 'a' : 'p');
  return text;
}

std::string totals(size_t count, int64_t bytes) {
  char text[64];
  std::snprintf(text, sizeof text, "%9zu file(s) %10lld bytes", count, static_cast<long long>(bytes));
  return text;
}

std::string bytesFree(const fs::path& folder) {
  struct statvfs vfs {};
  // The leading 1ULL makes the product 64 bits wide even where the statvfs fields are narrower. A
  // failed call reports 0 free.
  unsigned long long free = statvfs(folder.c_str(), &vfs) == 0 ? 1ULL * vfs.f_bavail * vfs.f_frsize : 0;
  char text[64];
  // Width 28 is the 9 + 9 + 10 characters that totals() prints up to the end of its byte count, so
  // the two figures align.
  std::snprintf(text, sizeof text, "%28llu bytes free", free);
  return text;
}

bool isFolder(const fs::path& p) {
  std::error_code ec;
  // The error_code overload does not throw: a path that cannot be examined counts as no folder.
  return fs::is_directory(p, ec);
}

}  // namespace

bool dirTakesSwitch(std::string_view word) { return upperAscii(word) == "/W"; }

void DosShell::dir(const std::string& args, DosOutput& out) {
  Words w = words(args);
  for (auto& s : w.switches)
    if (!dirTakesSwitch(s)) return out.line("Invalid switch - " + s);
  if (w.names.size() > 1) return out.line("Too many parameters - " + w.names[1]);
  const std::string named = w.names.empty() ? std::string() : w.names[0];
  if (!driveMapped(named)) return out.line("Invalid drive specified");

  // Upper-cased because the letter is printed in the heading and is also the key looked up in
  // drives() below.
  char drive =
      named.size() >= 2 && named[1] == ':' ? upperAscii(named.substr(0, 1))[0] : files_.currentDrive();
  out.line();
  out.line(std::string(" Volume in drive ") + drive + " has no label");
  FileTarget t = target(named);
  if (t.folder.empty()) return out.line("Path not found");
  // DIR NAME means NAME.* in DOS.
  if (t.pattern.find('.') == std::string::npos) t.pattern += ".*";
  out.line(" Directory of " + files_.dosName(t.folder));
  out.line();

  std::vector<std::pair<std::string, fs::path>> entries;
  std::error_code ec;
  // Only a full listing below the drive's root gets the two dot rows. They count as entries, so an
  // empty subfolder lists two rows instead of "File not found".
  if (t.pattern == "*.*" && fs::weakly_canonical(t.folder, ec) != files_.drives().at(drive)) {
    entries.emplace_back(".", t.folder);
    entries.emplace_back("..", t.folder.parent_path());
  }
  for (auto& p : matching(t.folder, t.pattern)) entries.emplace_back(p.filename().string(), p);
  if (entries.empty()) return out.line("File not found");

  int64_t bytes = 0;
  std::string row;
  for (size_t i = 0; i < entries.size(); ++i) {
    auto& [name, path] = entries[i];
    bool folder = isFolder(path);
    // On failure file_size returns the largest unsigned value, which would spoil the sum, so the
    // check of ec turns it into 0.
    int64_t size = folder ? 0 : int64_t(fs::file_size(path, ec));
    if (ec) size = 0;
    bytes += size;
    // Any switch left here is /W, since the others were refused above. The long form prints one
    // row per entry, with " <DIR>    " as wide as the 10-character size.
    if (w.switches.empty()) {
      char sizeText[32];
      std::snprintf(sizeText, sizeof sizeText, "%10lld", static_cast<long long>(size));
      out.line(nameColumns(name) + (folder ? " <DIR>    " : sizeText) + " " + dateAndTime(path));
      continue;
    }
    row += padded(folder ? "[" + name + "]" : name, 16);
    // Five columns of 16 fill an 80-column line. With 7 entries, rows go out at i = 4 and at i =
    // 6, the last entry.
    if (i % 5 == 4 || i + 1 == entries.size()) {
      out.line(trimBlanks(row));
      row.clear();
    }
  }
  out.line(totals(entries.size(), bytes));
  out.line(bytesFree(t.folder));
}

void DosShell::del(const std::string& args, DosOutput& out) {
  Words w = words(args);
  if (!w.switches.empty()) return out.line("Invalid switch - " + w.switches[0]);
  if (w.names.empty()) return out.line("Required parameter missing");
  if (w.names.size() > 1) return out.line("Too many parameters - " + w.names[1]);
  if (!driveMapped(w.names[0])) return out.line("Invalid drive specified");
  FileTarget t = target(w.names[0]);
  if (t.folder.empty()) return out.line("Path not found");

  // Set before the removal is tried, so a file that cannot be deleted gives "Access denied"
  // without "File not found" as well. A pattern matching only folders leaves it false.
  bool any = false;
  for (auto& p : matching(t.folder, t.pattern)) {
    if (isFolder(p)) continue;
    any = true;
    std::error_code ec;
    if (!fs::remove(p, ec)) out.line("Access denied");
  }
  if (!any) out.line("File not found");
}

void DosShell::echo(const std::string& args, DosOutput& out) {
  // "ECHO." prints what follows the dot, even nothing.
  if (!args.empty() && args[0] == '.') return out.line(std::string_view(args).substr(1));
  // Works on the raw arguments, not on split words, so that the blanks inside the text survive.
  size_t start = args.find_first_not_of(" \t");
  if (start == std::string::npos) return out.line(echoOn_ ? "ECHO is on" : "ECHO is off");
  // The whole text must be the word: "ECHO off" switches the state, "ECHO off the air" is printed.
  std::string word = upperAscii(trimBlanks(args));
  if (word == "ON" || word == "OFF") {
    echoOn_ = word == "ON";
    return;
  }
  // The text goes out as it stands, trailing blanks included.
  out.line(std::string_view(args).substr(start));
}

void DosShell::type(const std::string& args, DosOutput& out) {
  Words w = words(args);
  if (w.names.empty()) return out.line("Required parameter missing");
  const std::string& name = w.names[0];
  if (!driveMapped(name)) return out.line("Invalid drive specified");
  auto path = find(name);
  std::error_code ec;
  // The manual ships with the program; the operator's own copy in the folder
  // is shown before it, a folder named on the command line before both.
  if (upperAscii(name) == "NODUS.DOC") {
    if (auto manual = docDirs_.manual(path && fs::exists(*path, ec) ? path : std::nullopt)) path = manual;
  }
  if (!path || !fs::exists(*path, ec)) return out.line("File not found");
  // A folder, or a pipe or device that could hold the shell for ever.
  if (!fs::is_regular_file(*path, ec)) return out.line("Access denied");

  // Binary, so that the bytes go out as stored.
  std::ifstream in(*path, std::ios::binary);
  if (!in) return out.line("Access denied");
  char buffer[8192];
  // The last, short read sets the fail state but still delivers bytes, hence the gcount test:
  // 10000 bytes come as 8192, then 1808.
  while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
    std::string_view chunk(buffer, size_t(in.gcount()));
    // Ctrl-Z ends a DOS text file.
    size_t eof = chunk.find('\x1a');
    // Without a Ctrl-Z, eof is npos and substr yields the whole chunk.
    out.write(chunk.substr(0, eof));
    if (eof != std::string_view::npos) break;
  }
  // Reaching the end also stops the loop; only bad() marks a real read error.
  if (in.bad()) throw Failure(err::deviceIoError, path->string());
}

void DosShell::cd(const std::string& args, DosOutput& out) {
  Words w = words(args);
  if (w.names.empty()) return out.line(files_.currentDir());
  if (w.names.size() > 1) return out.line("Too many parameters - " + w.names[1]);
  const std::string& name = w.names[0];
  if (!driveMapped(name)) return out.line("Invalid drive specified");
  // "CD D:" shows the current directory of that drive.
  if (name.size() == 2 && name[1] == ':') return out.line(files_.dosName(files_.resolve(name)));
  // changeDir reports a refused folder by throwing Failure, answered here as DOS would; other
  // exceptions pass through.
  try {
    files_.changeDir(name);
  } catch (const Failure&) {
    out.line("Invalid directory");
  }
}

void DosShell::cls(const std::string&, DosOutput& out) {
  // Redirected, CLS writes nothing and leaves the screen alone.
  if (out.toScreen()) con_.clear();
}

}  // namespace nodus
