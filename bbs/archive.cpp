// The station's archive commands (LH A, LH D, LH L and LH L name, run by the
// archiver on "0.lzh") and the BBS help text.
#include <optional>
#include <string>

#include "bbs/bbs.h"
#include "core/core.h"

namespace nodus {

namespace {

void sendToStation(Nodus& n, const char* text) {
  n.st.outText = text;
  sendLine(n);
}

}  // namespace

bool buildArchiveCommand(Nodus& n) {
  TerminalState& t = n.st;
  const std::string& line = t.bbsCommand;
  const std::string name = line.size() > 5 ? line.substr(5) : std::string();
  const bool spaced = line.size() > 5 && line[4] == ' ';

  // LH A packs every name given, each checked on its own.
  if (std::optional<BbsWords> words; spaced && line[3] == 'A' && (words = bbsNameWords(n, name))) {
    sendToStation(n, " Attendi... comprimo il file !");
    for (size_t i = 0; i < words->paths.size(); ++i) t.commandText += (i ? " " : "") + words->paths[i];
    return true;
  }
  if (line.size() == 4 && line[3] == 'D') {
    sendToStation(n, " Ok archivio .lzh cancellato");
    t.commandText = "del 0.lzh";
    return true;
  }
  if (line == "LH L") return true;
  if (spaced && line[3] == 'L' && bbsNameAllowed(n, name, true)) {
    t.commandText = t.commandText.substr(0, t.commandText.size() - 7) + t.bbsDir + name;
    return true;
  }
  sendToStation(n, " Comando non abilitato");
  return false;
}

void sendBbsHelp(Nodus& n) {
  sendToStation(n, " B disconnette, H Help,  YD FILE Preleva,  YU FILE Cattura,  YW Lista ");
  sendToStation(n, " LH serve per compattare piu' files o DIRs e prelevarli in unica volta:");
  sendToStation(n, " Usa  LH A FILE  poi  LH L   Preleva archivio con  YH  Cancella con  LH D");
  sendToStation(n, " Puoi listare tutti gli archivi .lzh con LH L NOMEFILE - Il Resume e' attivo.");
  sendToStation(n, " I comandi Remoti DOS (Con Chiave) sono disponibili se abilitati dal SySop");
}

}  // namespace nodus
