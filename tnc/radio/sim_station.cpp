// What the simulated stations say and do: line assembly shared by both, the
// demo station's commands and files, the visiting station's script.
#include "tnc/radio/sim_station.h"

#include <algorithm>
#include <limits>

#include "base/text.h"

namespace nodus {

namespace {
// Characters past this length are dropped, and the shortened line is still handed on at its CR.
constexpr size_t kLineLimit = 256;
// Counts DEMO.TXT too, so seven received files fit beside it.
constexpr size_t kFilesKept = 8;

std::string demoFile() {
  std::string text;
  for (int i = 1; i <= 40; ++i) {
    std::string nr = std::to_string(i);
    // Pads 1 to "01", so that all 40 lines have the same length.
    if (nr.size() < 2) nr.insert(0, "0");
    text += "NODUS - file di prova della stazione demo IK0DEM, riga " + nr + " di 40.\r\n";
  }
  return text;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c + 32);
  return out;
}
}  // namespace

// The callbacks reach emit_ through this only when YAPP calls them, so yapp_ may be built before
// emit_ is set.
SimStation::SimStation(std::string call, Emit emit)
    : yapp_([this](std::string_view b, double t) { emit_(b, t); },
            [this](const SimYapp::Outcome& o, double t) { onTransfer(o, t); }),
      call_(std::move(call)),
      emit_(std::move(emit)) {}

// YAPP sees each byte first, and what it takes never reaches the line. Of the rest, CR ends a line
// and other control characters, LF among them, are dropped.
void SimStation::take(uint8_t b, double t) {
  if (yapp_.take(b, t)) return;
  if (b == '\r') {
    std::string line;
    // The swap leaves line_ empty before onLine runs, so the next line starts fresh whatever the
    // answer does.
    line.swap(line_);
    onLine(line, t);
  } else if (b >= 32 && line_.size() < kLineLimit) {
    line_ += char(b);
  }
}

void SimStation::say(std::string_view text, double t) { emit_(std::string(text) + '\r', t); }

// --- the demo station

DemoStation::DemoStation(Emit emit) : SimStation(kCall, std::move(emit)) { files_["DEMO.TXT"] = demoFile(); }

void DemoStation::connected(double t) {
  say("IK0DEM: Ciao! Sono la stazione demo del TNC simulato.", t);
  help(t);
}

void DemoStation::help(double t) {
  say("IK0DEM: Per ricevere un file: F3, Y, un nome, e come comando al BBS: yapp", t);
  say("IK0DEM: Con AutoYapp (Alt-8): scrivi auto. Per inviarmi un file: F4, Y.", t);
  say("IK0DEM: lista = i file che ho; yapp NOME = ti rimando un file.", t);
}

void DemoStation::onLine(const std::string& line, double t) {
  // The program's own messages start with a blank and its BBS prompt ends in
  // "? >": answering those would start an endless exchange with a BBS.
  if (line.empty() || line[0] == ' ' || line.ends_with("? >")) return;
  const std::string text = trimBlanks(line);
  const size_t blank = text.find(' ');
  // Without a blank, substr takes the whole text as the word. "Yapp demo.txt" gives the word
  // "yapp" and the argument "DEMO.TXT", so case does not matter in either.
  const std::string word = lowerAscii(text.substr(0, blank));
  const std::string arg = blank == std::string::npos ? "" : upperAscii(trimBlanks(text.substr(blank)));
  if (word == "yapp" || word == "invia" || word == "auto") {
    const std::string name = arg.empty() ? "DEMO.TXT" : arg;
    // DEMO.TXT is looked up like the others, as received files may have pushed it out.
    auto f = files_.find(name);
    if (f == files_.end()) {
      say("IK0DEM: Non ho " + name + ". Scrivi lista.", t);
      return;
    }
    // Both ways start the same transfer; only the announcement differs, and it goes out before the
    // transfer starts.
    if (word == "auto")
      say("IK0DEM: Ti invio " + name + " senza preavviso: con Alt-8 (AutoYapp) lo ricevi.", t);
    else
      say("IK0DEM: Ti invio " + name + " (" + std::to_string(f->second.size()) + " byte) con YAPP.", t);
    yapp_.send(name, f->second, t);
  } else if (word == "lista") {
    std::string list;
    for (const auto& [name, data] : files_) list += " " + name + numberText(int64_t(data.size()));
    say("IK0DEM: Ho:" + list, t);
  } else {
    say("IK0DEM: Hai scritto: " + text, t);
    help(t);
  }
}

// Called by yapp_ at the end of a transfer in either direction; a failed one stores nothing.
void DemoStation::onTransfer(const SimYapp::Outcome& o, double t) {
  if (!o.ok) {
    say("IK0DEM: Trasferimento YAPP non riuscito.", t);
    return;
  }
  if (!o.received) {
    say("IK0DEM: Inviato " + o.name + ". 73!", t);
    return;
  }
  // Kept in capitals because onLine looks names up in capitals: a file sent as "note.txt" is found
  // by "yapp note.txt".
  const std::string name = upperAscii(o.name);
  // Only a new name needs room. With eight files held, a ninth name pushes out the first in the
  // container, while a known name just replaces its data.
  if (files_.size() >= kFilesKept && !files_.count(name)) files_.erase(files_.begin());
  say("IK0DEM: Ricevuto " + name + ":" + numberText(int64_t(o.data.size())) + " byte, grazie! Con yapp " +
          name + " te lo rimando.",
      t);
  files_[name] = o.data;
}

// --- the visiting station

VisitingStation::VisitingStation(Emit emit, std::vector<std::string> script)
    : SimStation(kCall, std::move(emit)),
      script_(std::move(script)),
      typeAt_(std::numeric_limits<double>::infinity()) {}

// The earlier of the next typed line and the base station's own timer; an infinite typeAt_ leaves
// the latter alone.
double VisitingStation::deadline() const { return std::min(typeAt_, SimStation::deadline()); }

void VisitingStation::onTime(double t) {
  SimStation::onTime(t);
  if (t < typeAt_) return;
  // Disarmed before typing, so that the next line waits for another prompt.
  typeAt_ = std::numeric_limits<double>::infinity();
  // In range, because onLine arms typeAt_ only while a script line is left.
  const std::string& line = script_[next_++];
  say(line, t);
  // After "YU note.txt" the name is kept, and the upload starts only when the BBS invites it, in
  // onLine.
  if (upperAscii(line.substr(0, 3)) == "YU ") uploadName_ = trimBlanks(line.substr(3));
}

void VisitingStation::onLine(const std::string& line, double t) {
  if (!uploadName_.empty() && line.find("invia il file") != std::string::npos) {
    std::string text;
    for (int i = 0; i < 12; ++i) text += "Saluti da IK0VIS, in visita al BBS del NODUS.\r\n";
    yapp_.send(uploadName_, text, t);
    // Forgotten once used, so that a repeated invitation does not send the file again.
    uploadName_.clear();
    return;
  }
  // The BBS prompt ends with "? >"; each one earns the next line, typed a
  // little later as a person would.
  if (line.ends_with("? >") && next_ < script_.size()) {
    // A prompt instead of the invitation means the BBS has moved on, so a name still waiting is
    // dropped.
    uploadName_.clear();
    typeAt_ = t + kTypingDelay;
  }
}

}  // namespace nodus
