// The command line of the DOS shell: the redirection taken out of it, the
// command word found, and the output opened; plus the DOS name and pattern
// rules the commands share.
#include "dos/dos_shell.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>

#include "base/failure.h"
#include "base/text.h"

namespace nodus {

namespace {

// DOS matches "*" and "?" within the name and within the extension.
bool globMatches(std::string_view pattern, std::string_view text) {
  // star and resume remember the last "*" and the text it has taken so far. On a mismatch that
  // star takes one more character and matching restarts behind it: "A*C" against "ABAC" lets the
  // star take B, then BA, and C fits. Earlier stars need no second try.
  size_t p = 0, t = 0, star = std::string_view::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      resume = t;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  // Only stars may be left over at the end of the text; a remaining "?" still wants a character,
  // so "CAT?" does not match "CAT".
  return p == pattern.size();
}

std::pair<std::string_view, std::string_view> nameAndExtension(std::string_view name) {
  // The last dot divides: "A.B.C" has the name A.B and the extension C.
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool hasDrive(std::string_view dosName) {
  // Looks at the form only; whether the drive is mapped is asked in driveMapped.
  return dosName.size() >= 2 && dosName[1] == ':' && std::isalpha(static_cast<unsigned char>(dosName[0]));
}

// "CD.." and "ECHO." are DOS commands with their argument glued on.
constexpr std::string_view kGluedCommands[] = {"CD", "CHDIR", "ECHO", "DIR", "TYPE", "DEL", "ERASE"};

}  // namespace

bool dosNameMatches(std::string_view pattern, std::string_view name) {
  // A pattern without a dot has an empty extension, so "CAT*" matches "CAT0" but not "CAT0.TXT",
  // while "*.*" also matches a name without extension.
  auto [patternName, patternExt] = nameAndExtension(pattern);
  auto [fileName, fileExt] = nameAndExtension(name);
  std::string pn = upperAscii(patternName), pe = upperAscii(patternExt);
  return globMatches(pn, upperAscii(fileName)) && globMatches(pe, upperAscii(fileExt));
}

std::vector<std::string> dosArguments(std::string_view args) {
  std::vector<std::string> words;
  std::string word;
  auto flush = [&] {
    if (!word.empty()) words.push_back(word);
    word.clear();
  };
  bool quoted = false;
  for (char c : args) {
    if (c == '"') {
      // Quotes are dropped and only switch the separators off and on, so A"B C"D is the single
      // word AB CD. A quote left open runs to the end.
      quoted = !quoted;
    } else if (quoted) {
      word += c;
    } else if (c == ' ' || c == '\t' || c == ',' || c == ';' || c == '=') {
      flush();
    } else {
      // A slash starts a new word without a blank before it: "*.TXT/W" gives "*.TXT" and "/W".
      // listTransferFile uses this splitting to see whether a name needs quotes.
      if (c == '/') flush();
      word += c;
    }
  }
  flush();
  return words;
}

// --- DosOutput -------------------------------------------------------------

DosOutput::DosOutput(Console* screen) : screen_(screen) {}

DosOutput::DosOutput(const fs::path& file, bool append) : path_(file) {
  // Opening happens in the constructor, so without append the old contents are gone before the
  // command writes anything. Binary mode leaves the line ends to emit.
  file_ = std::fopen(file.c_str(), append ? "ab" : "wb");
  if (!file_) throwErrno(errno, file.string());
}

DosOutput::~DosOutput() {
  // Reached with an open file only when finish did not run, for instance after a command threw;
  // pending text is then dropped and no error reported.
  if (file_) std::fclose(file_);
}

void DosOutput::write(std::string_view bytes) {
  for (char c : bytes) {
    if (c != '\n') {
      // Text is held until its LF arrives, so a CR LF split over two calls still ends one line:
      // "AB\r" followed by "\n" gives "AB".
      pending_ += c;
      continue;
    }
    if (!pending_.empty() && pending_.back() == '\r') pending_.pop_back();
    emit(pending_, true);
    pending_.clear();
  }
}

void DosOutput::line(std::string_view text) {
  // Goes through write, so text left unfinished by an earlier call becomes the start of this line.
  write(text);
  write("\n");
}

void DosOutput::emit(std::string_view text, bool lineEnd) {
  // With neither a screen nor a file the text is dropped, which is how output to NUL works.
  if (screen_) {
    if (lineEnd)
      screen_->printLine(text);
    else
      screen_->print(text);
  } else if (file_) {
    std::string bytes(text);
    if (lineEnd) bytes += "\r\n";
    if (std::fwrite(bytes.data(), 1, bytes.size(), file_) != bytes.size()) throwErrno(errno, path_.string());
  }
}

void DosOutput::finish() {
  // A last piece without an LF is written as it is, with no line end added.
  if (!pending_.empty()) emit(pending_, false);
  pending_.clear();
  if (!file_) return;
  std::FILE* f = file_;
  // Cleared before the close, so the destructor does not close the stream a second time if this
  // throws.
  file_ = nullptr;
  // Must be read before fclose; it keeps an earlier write error that the close itself may not
  // report.
  bool bad = std::ferror(f) != 0;
  int closed = std::fclose(f);
  int e = errno;
  if (closed != 0 || bad) throwErrno(closed != 0 ? e : EIO, path_.string());
}

// --- the command line ------------------------------------------------------

DosShell::DosShell(Console& con, DosFiles& files, SerialLink* link, DocDirs docDirs)
    : con_(con), files_(files), link_(link), docDirs_(std::move(docDirs)) {}

DosShell::Command DosShell::builtin(const std::string& word) {
  static const std::map<std::string, Command, std::less<>> kCommands{
      {"DIR", &DosShell::dir},   {"DEL", &DosShell::del},   {"ERASE", &DosShell::del},
      {"ECHO", &DosShell::echo}, {"TYPE", &DosShell::type}, {"CD", &DosShell::cd},
      {"CHDIR", &DosShell::cd},  {"CLS", &DosShell::cls},
  };
  // The table holds capitals only, so the word must come in upper case, as run passes it. nullptr
  // means that it is no built-in command.
  auto it = kCommands.find(word);
  return it == kCommands.end() ? nullptr : it->second;
}

// Takes every ">name" and ">>name" out of a command line; the last one
// counts, as in DOS. The blanks around the sign and the name stay.
std::string DosShell::takeRedirection(const std::string& full, Redirection& r) {
  std::string line;
  for (size_t i = 0; i < full.size();) {
    if (full[i] != '>') {
      line += full[i++];
      continue;
    }
    // Each sign overwrites the one before: "DIR >A >>B" ends with target B and append set, and A
    // is never opened.
    r.append = i + 1 < full.size() && full[i + 1] == '>';
    i += r.append ? 2 : 1;
    while (i < full.size() && (full[i] == ' ' || full[i] == '\t')) ++i;
    size_t start = i;
    while (i < full.size() && std::string_view(" \t<>|").find(full[i]) == std::string_view::npos) ++i;
    // The target is set but empty when no name follows the sign; run answers that with a syntax
    // error.
    r.target = full.substr(start, i - start);
  }
  return line;
}

std::unique_ptr<DosOutput> DosShell::openOutput(const Redirection& r) {
  if (!r.target) return std::make_unique<DosOutput>(&con_);
  const std::string name = upperAscii(*r.target);
  // Tested before the name is resolved, so no host file called NUL is made.
  if (name == "NUL" || name == "NUL:") return std::make_unique<DosOutput>(nullptr);
  // An unreachable name and a file that cannot be opened end in the same answer below.
  if (auto path = find(*r.target)) {
    try {
      return std::make_unique<DosOutput>(forCreation(*path), r.append);
    } catch (const Failure&) {
      // answered below, as DOS does
    }
  }
  con_.printLine("File creation error");
  // Tells run that the user has been answered and the command must not start.
  return nullptr;
}

void DosShell::run(const std::string& commandLine) {
  // A DOS command line ends at its first CR or LF.
  Redirection redirection;
  const std::string line =
      takeRedirection(commandLine.substr(0, commandLine.find_first_of("\r\n")), redirection);
  if (redirection.target && redirection.target->empty()) {
    con_.printLine("Syntax error");
    return;
  }

  size_t start = line.find_first_not_of(" \t");
  // A line holding only a redirection also ends here, without creating or emptying its file.
  if (start == std::string::npos) return;
  // A switch or separator also ends the command word: "DIR/W" gives DIR with the arguments "/W".
  size_t end = line.find_first_of(" \t/,;=", start);
  if (end == std::string::npos) end = line.size();
  std::string word = upperAscii(line.substr(start, end - start));
  std::string args = line.substr(end);
  for (std::string_view glued : kGluedCommands) {
    if (word.size() > glued.size() && word.starts_with(glued) &&
        (word[glued.size()] == '.' || word[glued.size()] == '\\')) {
      // Cut from the line, not from the word in capitals, so the argument keeps its case:
      // "echo.Ok" gives ECHO with ".Ok".
      args = line.substr(start + glued.size(), end - start - glued.size()) + args;
      word = glued;
      break;
    }
  }

  // Needs exactly two characters; "D:PROG" is looked up as a command instead.
  bool driveChange = word.size() == 2 && hasDrive(word);
  Command command = driveChange ? nullptr : builtin(word);
  fs::path host;
  const Program* external = driveChange || command ? nullptr : program(word, host);
  if (!driveChange && !command && !external) {
    // The redirection file is left as it was: a captured unknown command
    // reads back what the file held before.
    con_.printLine("Bad command or file name");
    return;
  }

  // Opened once the command is known and before it runs, so its output file already exists while
  // it works.
  std::unique_ptr<DosOutput> out = openOutput(redirection);
  if (!out) return;
  if (driveChange) {
    // Asked first because changeDrive throws for an unmapped drive, where the shell should only
    // print an answer.
    if (driveMapped(word))
      files_.changeDrive(word[0]);
    else
      out->line("Invalid drive specified");
  } else if (command) {
    (this->*command)(args, *out);
  } else {
    runProgram(*external, host, args, *out);
  }
  // Writes the last unfinished line and reports write errors; without it the destructor would lose
  // both.
  out->finish();
}

// --- names shared by the commands ------------------------------------------

bool DosShell::driveMapped(std::string_view dosName) const {
  // A name without a drive letter passes, since it belongs to the current drive.
  return !hasDrive(dosName) ||
         files_.drives().count(char(std::toupper(static_cast<unsigned char>(dosName[0]))));
}

std::optional<fs::path> DosShell::find(std::string_view dosName) const {
  try {
    // A result means that the name is allowed, not that the file exists; callers test for that
    // themselves.
    return files_.resolve(dosName);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

DosShell::FileTarget DosShell::split(std::string_view dosName) const {
  size_t cut = dosName.find_last_of("\\/");
  // "D:FILE" has no slash, so the cut falls after the colon and the folder becomes "D:", the
  // current folder of D.
  if (cut == std::string_view::npos) cut = hasDrive(dosName) ? 1 : std::string_view::npos;
  std::string_view folderName =
      cut == std::string_view::npos ? std::string_view{} : dosName.substr(0, cut + 1);
  // The folder part keeps its separator: for "\FILE" it is "\", the root, where an empty part
  // would mean the current folder.
  FileTarget named{{}, std::string(dosName.substr(folderName.size()))};
  std::error_code ec;
  if (auto folder = find(folderName); folder && fs::is_directory(*folder, ec)) named.folder = *folder;
  return named;
}

DosShell::FileTarget DosShell::target(std::string_view dosName) const {
  std::error_code ec;
  // Tried as a folder before being split: "TT" then stands for everything in TT. An empty name
  // resolves to the current folder and so names all of its files.
  if (auto whole = find(dosName); whole && fs::is_directory(*whole, ec)) return {*whole, "*.*"};
  return split(dosName);
}

fs::path DosShell::forCreation(const fs::path& host) {
  std::error_code ec;
  // Looks at the entry itself without following a link, so a link whose target is missing also
  // keeps its name.
  if (fs::exists(fs::symlink_status(host, ec))) return host;
  std::string name = host.filename().string();
  for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
  // Only the last component changes case; the folders above it keep the spelling that resolve
  // found.
  return host.parent_path() / name;
}

std::vector<fs::path> DosShell::matching(const fs::path& folder, std::string_view pattern) const {
  std::string folderDos = files_.dosName(folder);
  // The root of a drive already ends in a backslash ("C:\"), other folders do not ("C:\TT").
  if (folderDos.back() != '\\') folderDos += '\\';
  std::vector<fs::path> found;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec)) {
    std::string name = it->path().filename().string();
    if (name[0] == '.' || !dosNameMatches(pattern, name)) continue;
    // Resolving the full DOS name again follows a link in the entry, so one that leads outside is
    // dropped.
    if (files_.reachable(folderDos + name)) found.push_back(it->path());
  }
  // The host lists entries in no fixed order; comparing them in capitals sorts names without
  // regard to case.
  std::sort(found.begin(), found.end(), [](const fs::path& a, const fs::path& b) {
    return upperAscii(a.filename().string()) < upperAscii(b.filename().string());
  });
  return found;
}

}  // namespace nodus
