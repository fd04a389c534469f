// The BBS command interpreter: what a station's line means, remote DOS mode,
// and the rule that keeps a station's names inside the BBS folder.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/text.h"
#include "bbs/bbs.h"
#include "core/core.h"
#include "dos/dos_shell.h"
#include "tools/tools.h"
#include "yapp/yapp.h"

namespace nodus {

namespace {

bool contains(const std::string& s, std::string_view part) { return s.find(part) != std::string::npos; }

bool wildcard(std::string_view s) { return s.find_first_of("*?") != std::string_view::npos; }

// A download goes out only when its file is there; requireFile has told the
// station otherwise.
BbsNext sendIfThere(Nodus& n) {
  requireFile(n);
  if (n.st.fileFound == 0) return BbsNext::prompt;
  yappSend(n);
  return BbsNext::passEnds;
}

// A command in which a failure must not leave the station in remote DOS mode.
struct RemoteDosForCommand {
  explicit RemoteDosForCommand(TerminalState& t) : t(t) { t.remoteDosActive = 1; }
  ~RemoteDosForCommand() { t.remoteDosActive = 0; }
  TerminalState& t;
};

}  // namespace

bool bbsNameAllowed(Nodus& n, std::string_view name, bool oneArgument) {
  TerminalState& t = n.st;
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) return false;
  if (name.find_first_of(std::string_view(":<>|\"\0", 6)) != std::string_view::npos) return false;
  // In a command line the name must stay one word: a separator or a switch in
  // it would hand the command a second name, outside the BBS folder.
  if (oneArgument && !name.empty() && dosArguments(name) != std::vector<std::string>{std::string(name)})
    return false;

  std::string_view rest = name;
  for (;;) {
    size_t cut = rest.find_first_of("\\/");
    std::string_view part = rest.substr(0, cut);
    if (part == "..") return false;
    if (cut == std::string_view::npos) break;
    if (wildcard(part)) return false;
    rest.remove_prefix(cut + 1);
  }

  std::error_code ec;
  fs::path base, target;
  try {
    base = fs::weakly_canonical(n.files.resolve(t.bbsDir), ec);
    target = n.files.resolve(t.bbsDir + std::string(name));
  } catch (const Failure&) {
    return false;
  }
  if (ec) return false;
  // A pattern is matched by the command it goes into: all its folder must pass.
  // The archiver follows links while it walks a folder.
  return DosFiles::treeStaysInside(base, wildcard(rest) ? target.parent_path() : target);
}

std::optional<BbsWords> bbsNameWords(Nodus& n, std::string_view names,
                                     bool (*takesSwitch)(std::string_view)) {
  // A quote would join words that are checked apart.
  if (names.find('"') != std::string_view::npos) return std::nullopt;
  BbsWords words;
  for (const std::string& word : dosArguments(names)) {
    if (word[0] == '/') {
      if (!takesSwitch || !takesSwitch(word)) return std::nullopt;
      words.switches.push_back(word);
    } else {
      if (!bbsNameAllowed(n, word, true)) return std::nullopt;
      words.paths.push_back(n.st.bbsDir + word);
    }
  }
  if (words.paths.empty() && words.switches.empty()) return std::nullopt;
  return words;
}

BbsNext interpretBbsCommand(Nodus& n) {
  TerminalState& t = n.st;
  const std::string line = t.bbsCommand;

  if (line.empty() || line == t.LF || contains(line, "CMD:") || contains(line, "EH?")) return BbsNext::readOn;

  // The key is a secret: it never reaches the review buffer, a capture or the voice.
  bool keyLine = t.remoteDosOn == 1 && line == upperAscii(t.remoteDosKey);
  if (!keyLine) {
    t.rxBuffer = line;
    onLineReceived(n);
  }

  if (contains(line, ":") && t.remoteDosActive == 0) return BbsNext::prompt;
  if (keyLine) {
    t.remoteDosActive = 1;
    return BbsNext::prompt;
  }
  if (line == "X" && t.remoteDosActive == 1) {
    t.remoteDosActive = 0;
    return BbsNext::prompt;
  }
  if (t.remoteDosActive == 1 && !contains(line, "FORMAT ")) {
    t.commandText = line;
    runDosCommand(n);
    return BbsNext::prompt;
  }
  if (line == "B") {
    disconnectLink(n);
    pause(n, 10);
    return BbsNext::passEnds;
  }
  if (line == "YW") {
    t.commandText = "dir " + t.bbsDir.substr(0, t.bbsDir.size() - 1);
    runDosCommand(n);
    return BbsNext::passEnds;
  }
  std::string name = line.size() > 3 ? line.substr(3) : std::string();
  if (line.starts_with("YW ")) {
    // The listing's own switches may follow; alone, they list the BBS folder.
    std::optional<BbsWords> words = bbsNameWords(n, name, dirTakesSwitch);
    if (!words) return BbsNext::prompt;
    if (words->paths.empty()) words->paths.push_back(t.bbsDir.substr(0, t.bbsDir.size() - 1));
    t.commandText = "dir";
    for (const auto* list : {&words->paths, &words->switches})
      for (const std::string& word : *list) t.commandText += " " + word;
    runDosCommand(n);
    return BbsNext::passEnds;
  }
  if (line.starts_with("YD ") && line.size() > 3) {
    if (!bbsNameAllowed(n, name, false)) return BbsNext::prompt;
    t.fileName = t.bbsDir + name;
    return sendIfThere(n);
  }
  if (line == "YH") {
    t.fileName = "0.lzh";
    return sendIfThere(n);
  }
  if (line.starts_with("LH ")) {
    t.commandText = "lha " + line.substr(2, 3) + " 0.lzh ";
    if (buildArchiveCommand(n)) {
      RemoteDosForCommand captured(t);
      runDosCommand(n);
    }
    return BbsNext::prompt;
  }
  if (line == "H" || line == "?") {
    sendBbsHelp(n);
    return BbsNext::prompt;
  }
  if (line.starts_with("YU ") && line.size() > 3) {
    if (!bbsNameAllowed(n, name, false)) return BbsNext::prompt;
    t.fileName = t.bbsDir + name;
    requireNoFile(n);
    if (t.fileFound == 0) {
      t.openFileName = t.fileName;
      captureMenu(n);
      return BbsNext::passEnds;
    }
    return BbsNext::prompt;
  }
  return BbsNext::prompt;
}

}  // namespace nodus
