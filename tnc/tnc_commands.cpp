// The rows of the TNC-2's commands, and what is made of them: the lookup by
// abbreviation, the parser of every kind of argument, the answers, DISPLAY,
// the help and the lines of the TNC's memory.
#include "tnc/tnc_commands.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "tnc/callsign.h"

namespace nodus {

namespace {

// The most digipeaters an AX.25 address field was given room for; setPath answers "?VIA" to a
// ninth.
constexpr size_t kMaxDigipeaters = 8;
// Width of the name in queryLine, trailing blanks included.
constexpr size_t kNameColumn = 9;
constexpr size_t kNamesPerLine = 8;

using S = TncSettings;

// Sets neither kind nor field, which stay as TncCommand has them. The functions below treat these
// rows as ArgKind::action: they hold no value, and DISPLAY, the defaults and the memory lines pass
// over them.
TncCommand act(std::string_view name, TncAction a, std::string_view help, unsigned sides = kEverySide) {
  TncCommand c;
  c.name = name;
  c.action = a;
  c.help = help;
  c.sides = sides;
  return c;
}

// `low` and `high` bound a number inclusively, but for a text `high` is the greatest length.
// `unit` is shown after the range, except for a choice, where it holds the accepted words parted
// by bars.
TncCommand par(std::string_view name, ArgKind kind, SettingField field, std::string_view byDefault,
               char group, unsigned sides, std::string_view help, int low = 0, int high = 0,
               std::string_view unit = {}) {
  TncCommand c;
  c.name = name;
  c.kind = kind;
  c.field = field;
  c.byDefault = byDefault;
  c.group = group;
  c.sides = sides;
  c.help = help;
  c.low = low;
  c.high = high;
  c.unit = unit;
  return c;
}

// The type of the member pointer matters beyond storage: it selects the branch that valueText and
// setValue take for the row.
TncCommand onOff(std::string_view name, bool S::*field, std::string_view byDefault, char group,
                 unsigned sides, std::string_view help) {
  return par(name, ArgKind::onOff, field, byDefault, group, sides, help);
}

TncCommand number(std::string_view name, int S::*field, std::string_view byDefault, char group,
                  unsigned sides, int low, int high, std::string_view unit, std::string_view help) {
  return par(name, ArgKind::number, field, byDefault, group, sides, help, low, high, unit);
}

constexpr unsigned kLink = kKissSide;  // the AX.25 link is ours over KISS alone
// With no side bit set, the test in helpLine fails for every side, so these rows are always
// described as having no effect.
constexpr unsigned kKept = 0;          // accepted and kept, no effect

// In each name the leading capitals are the shortest form accepted, and the order of the rows
// settles ties: CON finds CONNECT because it stands before CONVERS, which needs CONV. DISPLAY and
// the memory lines follow the same order. The default of a row is parsed by setValue like typed
// input, so it has to be valid for its own kind and range.
std::vector<TncCommand> makeRows() {
  std::vector<TncCommand> rows = {
      act("Connect", TncAction::connect, "collega CALL [VIA D1,D2...]; da solo: lo stato del collegamento"),
      act("Disconnect", TncAction::disconnect,
          "chiude il collegamento dopo la conferma dei dati; una seconda D subito"),
      act("CONVers", TncAction::converse, "conversazione; da scollegato ogni riga va come UI a UNPROTO"),
      act("K", TncAction::converse, "come CONVERS"),
      act("Trans", TncAction::trans, "modo trasparente (tre Ctrl-C con le pause per uscire)"),
      act("DAytime", TncAction::daytime, "mostra o imposta l'orologio: aammgghhmm[ss]"),
      act("DISPlay", TncAction::display, "tutti i parametri, o un gruppo: A C I L M T"),
      act("RESET", TncAction::reset, "i valori di fabbrica"),
      act("RESTART", TncAction::restart, "riavvia il TNC, i parametri restano"),
      act("MHeard", TncAction::mheard, "le stazioni sentite, la piu' recente prima (* = via digipeater)"),
      act("MHClear", TncAction::mhclear, "svuota la lista MHEARD"),
      act("STatus", TncAction::status, "lo stato del collegamento e i frame non ancora confermati"),
      act("CStatus", TncAction::status, "come STATUS (un solo collegamento)"),
      act("ID", TncAction::id, "manda subito l'identificazione, un UI a ID", kAgwSide | kKissSide),
      act("?", TncAction::help, "? [COMANDO]: i comandi, o l'aiuto di uno"),
      act("HELP", TncAction::help, "come ?"),
      act("AIUTO", TncAction::help, "come ?"),

      par("MYcall", ArgKind::call, &S::mycall, "NOCALL", 'I', kEverySide, "il nominativo della stazione"),
      par("MYAlias", ArgKind::alias, &S::myalias, "", 'I', kAgwSide | kKissSide,
          "secondo nominativo: risponde e fa da digipeater (% lo toglie)"),
      par("UNproto", ArgKind::path, &S::unproto, "CQ", 'I', kAgwSide | kKissSide,
          "destinazione e percorso dei frame UI, del beacon e dell'ID"),
      par("BText", ArgKind::text, &S::btext, "", 'I', kAgwSide | kKissSide,
          "il testo del beacon (% lo cancella)", 0, 120),
      par("BEacon", ArgKind::everyAfter, &S::beacon, "EVERY 0", 'I', kAgwSide | kKissSide,
          "il beacon: ogni n, o una volta dopo n senza traffico; 0 spento", 0, 250, "x 10 s"),
      onOff("HId", &S::hid, "OFF", 'I', kKissSide, "identificazione ogni 9,5 min mentre fa da digipeater"),
      par("CText", ArgKind::text, &S::ctext, "", 'I', kEverySide,
          "il testo per chi si collega (% lo cancella)", 0, 120),
      onOff("CMSg", &S::cmsg, "OFF", 'I', kEverySide, "CTEXT come primo pacchetto a chi si collega"),
      onOff("CMSGDisc", &S::cmsgdisc, "OFF", 'I', kEverySide, "scollega appena CTEXT e' confermato"),

      onOff("CONOk", &S::conok, "ON", 'L', kAgwSide | kKissSide,
            "accetta le chiamate; OFF: le rifiuta e mostra la richiesta"),
      number("USers", &S::users, "1", 'L', kKept, 0, 10, {}, "collegamenti insieme (uno solo qui)"),
      onOff("DIGipeat", &S::digipeat, "ON", 'L', kKissSide, "ripete i frame per MYCALL o MYALIAS"),
      par("CONMode", ArgKind::choice, &S::conmode, "CONVERS", 'L', kEverySide, "il modo di un collegamento",
          0, 0, "CONVERS|TRANS"),
      onOff("NEwmode", &S::newmode, "ON", 'L', kEverySide, "ON: dopo una disconnessione torna a cmd:"),
      onOff("NOmode", &S::nomode, "OFF", 'L', kEverySide, "ON: un collegamento non cambia modo"),
      number("PACLen", &S::paclen, "128", 'L', kAgwSide | kKissSide, 0, 256, "byte, 0 = 256",
             "i byte di dati al massimo in un frame"),
      number("MAXframe", &S::maxframe, "4", 'L', kAgwSide | kKissSide, 1, 7, {},
             "frame mandati prima di una conferma (AX.25 2.0)"),
      number("EMaxframe", &S::emaxframe, "32", 'L', kLink, 0, 63, {}, "lo stesso su AX.25 2.2; 0: solo 2.0"),
      number("FRack", &S::frack, "3", 'L', kLink, 1, 15, "s", "T1 prima di misurare un giro (x 2 digi + 1)"),
      number("RETry", &S::retry, "10", 'L', kLink, 0, 15, {}, "tentativi prima di retry count exceeded"),
      number("RESptime", &S::resptime, "5", 'L', kLink, 0, 250, "x 100 ms", "attesa di una conferma (T2)"),
      number("CHeck", &S::check, "30", 'L', kLink, 0, 250, "x 10 s", "un collegamento fermo e' sondato (T3)"),

      onOff("Monitor", &S::monitor, "OFF", 'M', kAgwSide | kKissSide, "mostra i frame sentiti sul canale"),
      onOff("MAll", &S::mall, "ON", 'M', kAgwSide | kKissSide, "anche il traffico collegato degli altri"),
      onOff("MCon", &S::mcon, "OFF", 'M', kAgwSide | kKissSide, "il monitor anche da collegato"),
      onOff("MRpt", &S::mrpt, "ON", 'M', kAgwSide | kKissSide, "mostra i digipeater del percorso"),
      onOff("MCOM", &S::mcom, "OFF", 'M', kAgwSide | kKissSide, "mostra anche i frame di controllo"),
      onOff("MStamp", &S::mstamp, "OFF", 'M', kAgwSide | kKissSide,
            "data e ora nel monitor (orologio impostato)"),
      onOff("CONStamp", &S::constamp, "OFF", 'M', kEverySide, "data e ora in *** CONNECTED"),
      onOff("HEaderln", &S::headerln, "OFF", 'M', kAgwSide | kKissSide, "il testo del monitor a capo"),
      onOff("DAYUsa", &S::dayusa, "ON", 'M', kKept, "formato della data (qui sempre gg/mm/aa)"),

      number("TXdelay", &S::txdelay, "30", 'T', kKissSide, 0, 120, "x 10 ms",
             "il TNC KISS: ritardo di trasmissione"),
      number("PErsist", &S::persist, "63", 'T', kKissSide, 0, 255, {}, "il TNC KISS: persistenza"),
      onOff("PPersist", &S::ppersist, "ON", 'T', kKept, "il TNC KISS sente il canale da se'"),
      number("SLottime", &S::slottime, "10", 'T', kKissSide, 0, 250, "x 10 ms", "il TNC KISS: slot"),
      number("DWait", &S::dwait, "16", 'T', kKept, 0, 250, "x 10 ms", "il TNC KISS sente il canale da se'"),
      number("AXDelay", &S::axdelay, "0", 'T', kKept, 0, 180, "x 10 ms", "ritardo in piu' per un ponte"),
      number("AXHang", &S::axhang, "10", 'T', kKissSide, 0, 255, "x 10 ms", "il TNC KISS: coda (TXTAIL)"),
      par("PACTime", ArgKind::everyAfter, &S::pactime, "AFTER 10", 'T', kEverySide,
          "con CPACTIME, in conversazione una riga parte senza SENDPAC", 0, 250, "x 100 ms"),
      onOff("CPactime", &S::cpactime, "OFF", 'T', kEverySide,
            "PACTIME in conversazione (in trasparente: 50 ms)"),
      number("CMDtime", &S::cmdtime, "1", 'T', kEverySide, 0, 15, "s",
             "le pause dei tre COMMAND in trasparente; 0 mai"),

      par("COMmand", ArgKind::hex, &S::command, "$03", 'C', kEverySide, "il carattere del ritorno a cmd:", 1,
          127),
      par("SEndpac", ArgKind::hex, &S::sendpac, "$0D", 'C', kEverySide,
          "il carattere che manda la riga in conversazione", 0, 127),
      onOff("CR", &S::cr, "ON", 'C', kEverySide, "SENDPAC resta in fondo alla riga"),

      onOff("Echo", &S::echo, "ON", 'A', kKept, "eco in conversazione"),
      onOff("FLow", &S::flow, "ON", 'A', kKept, "il TNC trattiene l'uscita mentre si scrive"),
      onOff("AUtolf", &S::autolf, "ON", 'A', kKept, "LF dopo CR verso il terminale"),
      onOff("LFadd", &S::lfadd, "OFF", 'A', kKept, "LF dopo CR verso la radio"),
      onOff("NUCr", &S::nucr, "OFF", 'A', kKept, "NULLS dopo CR"),
      onOff("NULf", &S::nulf, "OFF", 'A', kKept, "NULLS dopo LF"),
      number("NULLs", &S::nulls, "0", 'A', kKept, 0, 30, {}, "caratteri nulli dopo CR o LF"),
  };
  // number() has no argument for zeroMeans, so it is set here. The row is found by its exact
  // spelling, capitals included; if the name above changes and this one doesn't, PACLEN 0 is
  // stored as 0 instead of 256.
  for (TncCommand& c : rows)
    if (c.name == "PACLen") c.zeroMeans = 256;
  return rows;
}

const std::vector<TncCommand>& rows() {
  // Built at the first call, so a TncSettings constructed during static initialisation already
  // finds its table. It is never changed afterwards, which keeps the pointers from findTncCommand
  // valid. makeRows must not construct a TncSettings, since that constructor calls rows() again
  // while the table is still being built.
  static const std::vector<TncCommand> table = makeRows();
  return table;
}

// Counts up to the first small letter: "DISPlay" gives 4, while "RESET" has none and gives 5, so
// it must be typed in full.
size_t shortest(std::string_view name) {
  size_t n = 0;
  while (n < name.size() && !(name[n] >= 'a' && name[n] <= 'z')) ++n;
  return n;
}

// Expects the word in capitals already, as findTncCommand passes it. The word must be a prefix of
// the name and no shorter than its capitals: for "CONVers", CONV and CONVER match, CON and
// CONVERSE don't.
bool matches(const TncCommand& c, std::string_view upperWord) {
  const std::string name = commandName(c);
  return upperWord.size() >= shortest(c.name) && upperWord.size() <= name.size() &&
         name.compare(0, upperWord.size(), upperWord) == 0;
}

std::string hexText(int n) {
  char buf[8];
  // Only the low byte is shown, always as two digits: 13 gives "$0D". That keeps the text well
  // inside the buffer.
  std::snprintf(buf, sizeof buf, "$%02X", unsigned(n) & 0xFFu);
  return buf;
}

// The words of an argument: blanks and commas both part them.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  // The blank added at the end closes the last word, which would otherwise never be stored. Runs
  // of separators give no empty words, so "A VIA B, C" yields A, VIA, B and C.
  for (char c : std::string(text) + ' ') {
    if (c == ' ' || c == ',') {
      if (!word.empty()) out.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  return out;
}

// A whole number of up to five digits, as decimal, or hex after $ or 0x.
bool readInt(std::string_view text, bool hexToo, int& out) {
  int base = 10;
  // The prefix alone selects hex: in a hex parameter "$10" is 16 but a plain "10" is still ten.
  if (hexToo && !text.empty() && text[0] == '$') {
    text.remove_prefix(1);
    base = 16;
  } else if (hexToo && text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // Five digits at most, leading zeros included, keep the sum below far from overflow: the largest
  // value is FFFFF hex, 1048575. A lone "$" is empty by now and fails here. A sign is refused in
  // the loop, as it is no digit.
  if (text.empty() || text.size() > 5) return false;
  int n = 0;
  for (char c : text) {
    int d;
    if (c >= '0' && c <= '9')
      d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      d = c - 'A' + 10;
    else
      return false;
    n = n * base + d;
  }
  // Written only when every digit was good, so a failed read leaves the caller's number alone.
  out = n;
  return true;
}

// Turns the reason given by callProblem into the TNC's answer; an empty result means the call is
// acceptable.
std::string callAnswer(const std::string& call) {
  const std::string why = callProblem(call);
  return why.empty() ? std::string() : "?callsign " + upperAscii(call) + " " + why;
}

// Like the other setters here, returns "" when the value is stored and otherwise the answer for
// the terminal, with the old value kept.
std::string setNumber(const TncCommand& c, std::string_view arg, int& value) {
  int n = 0;
  if (!readInt(arg, c.kind == ArgKind::hex, n)) return "?bad parameter";
  if (n < c.low || n > c.high) return "?range";
  // The substitution comes after the range check, which therefore judges the number as typed:
  // PACLEN 0 passes as 0 and is stored as 256. A zeroMeans of 0 leaves zero as it is.
  value = n == 0 && c.zeroMeans ? c.zeroMeans : n;
  return {};
}

std::string setEveryAfter(const TncCommand& c, std::string_view arg, EveryAfter& value) {
  const std::vector<std::string> w = words(upperAscii(arg));
  // Works on a copy, both to keep the old value on an error and to inherit its mode: a bare "30"
  // changes the number and leaves EVERY or AFTER as it was.
  EveryAfter next = value;
  size_t at = 0;
  // Any beginning of the keyword will do, so "E 30" and "EVERY 30" are the same. `at` then points
  // to the word that must be the number.
  if (!w.empty() && !w[0].empty() && std::string_view("EVERY").starts_with(w[0])) {
    next.after = false;
    ++at;
  } else if (!w.empty() && !w[0].empty() && std::string_view("AFTER").starts_with(w[0])) {
    next.after = true;
    ++at;
  }
  // Exactly one word must remain after the optional keyword, so "EVERY" alone and "EVERY 5 6" are
  // both refused. The size is tested first because w[at] may not exist.
  if (w.size() != at + 1 || !readInt(w[at], false, next.n)) return "?bad parameter";
  if (next.n < c.low || next.n > c.high) return "?range";
  value = next;
  return {};
}

// Blanks and commas count alike, so "IK0ABC VIA D1,D2" and "IK0ABC V D1 D2" give the same path.
// The path is built aside and stored once every call in it has been accepted.
std::string setPath(std::string_view arg, Path& value) {
  std::vector<std::string> w = words(upperAscii(arg));
  Path next;
  next.call = w[0];
  if (w.size() > 1) {
    if (w[1] != "VIA" && w[1] != "V") return "?VIA";
    // Taking from the third word on is within bounds because the second one exists. VIA with
    // nothing after it leaves the list empty and is refused.
    next.via.assign(w.begin() + 2, w.end());
    if (next.via.empty() || next.via.size() > kMaxDigipeaters) return "?VIA";
  }
  // Each call is checked before normalCall rewrites it, so the answer quotes the call as typed, in
  // capitals.
  if (std::string why = callAnswer(next.call); !why.empty()) return why;
  next.call = normalCall(next.call);
  for (std::string& digi : next.via) {
    if (std::string why = callAnswer(digi); !why.empty()) return why;
    digi = normalCall(digi);
  }
  value = next;
  return {};
}

std::string setText(const TncCommand& c, std::string_view arg, std::string& value) {
  // A lone % or & is the way to empty a text, because setValue refuses an empty argument. Neither
  // can therefore be stored as a text by itself.
  if (arg == "%" || arg == "&") {
    value.clear();
    return {};
  }
  // The limit is in bytes; a longer text is refused whole, not cut.
  if (arg.size() > size_t(c.high)) return "?too long";
  value = arg;
  return {};
}

// The first word that begins with what was typed wins and is stored in full: with "CONVERS|TRANS",
// "t" stores TRANS. The argument must not be empty, since every word begins with an empty one;
// setValue sees to that.
std::string setChoice(const TncCommand& c, std::string_view arg, std::string& value) {
  const std::string typed = upperAscii(arg);
  std::string_view words = c.unit;
  while (!words.empty()) {
    const size_t bar = words.find('|');
    const std::string_view word = words.substr(0, bar);
    if (word.starts_with(typed)) {
      value = word;
      return {};
    }
    // After the last word there is no bar, and the empty view ends the loop.
    words = bar == std::string_view::npos ? std::string_view() : words.substr(bar + 1);
  }
  return "?bad parameter";
}

// Joins several lambdas into one object whose call operators are all visible, so that std::visit
// picks one by the type of the member pointer. Each type the field can hold needs its lambda, or
// the visit doesn't compile.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Clang 14 deduces no aggregate's arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

}  // namespace

// The part of the help between name and default: PACLEN gives "0-256 byte, 0 = 256", COMMAND
// "$01-$7F". An action gives nothing, which helpLine takes as no argument to show.
std::string argumentSyntax(const TncCommand& c) {
  const std::string range = std::to_string(c.low) + "-" + std::to_string(c.high);
  const std::string unit = c.unit.empty() ? "" : " " + std::string(c.unit);
  switch (c.kind) {
    case ArgKind::action:
      return {};
    case ArgKind::number:
      return range + unit;
    case ArgKind::hex:
      return hexText(c.low) + "-" + hexText(c.high);
    case ArgKind::onOff:
      return "ON|OFF";
    case ArgKind::everyAfter:
      return "Every|After " + range + unit;
    case ArgKind::call:
      return "CALL";
    case ArgKind::alias:
      return "CALL|%";
    case ArgKind::path:
      return "CALL [VIA D1,D2...]";
    case ArgKind::text:
      return "TEXT (max " + std::to_string(c.high) + ")";
    case ArgKind::choice:
      return std::string(c.unit);
  }
  return {};
}

TncSettings::TncSettings() {
  // Defaults go through the parser used for typed values, so the table is their one source. The
  // answer of setValue is not looked at, and a default that its row refuses would leave the member
  // unset without notice. An empty default is passed as % because an empty argument is refused.
  for (const TncCommand& c : rows())
    if (c.kind != ArgKind::action) setValue(c, c.byDefault.empty() ? "%" : c.byDefault, *this);
}

std::span<const TncCommand> tncCommands() { return rows(); }

// An empty table, which adds nothing when passed as `extra` to the lookup or the list.
std::span<const TncCommand> Radio::commands() const { return {}; }

// The row carries TncAction::radio, by which TncPolicy refuses it to a client that may only
// monitor.
TncCommand radioCommand(std::string_view name, std::string_view help, unsigned sides) {
  return act(name, TncAction::radio, help, sides);
}

// Writes a path in the form setPath reads, such as "IK0ABC VIA D1,D2", so a shown or saved value
// can be typed back.
std::string pathText(const Path& p) {
  std::string s = p.call;
  for (size_t i = 0; i < p.via.size(); ++i) s += (i == 0 ? " VIA " : ",") + p.via[i];
  return s;
}

const TncCommand* findTncCommand(std::string_view word, std::span<const TncCommand> extra) {
  const std::string upper = upperAscii(word);
  if (upper.empty()) return nullptr;
  // The TNC's own table is searched first and the first match wins, so a command in `extra` can't
  // take over a word that already matches here. The pointer returned leads into the table
  // searched, and one found in `extra` lasts only as long as that table does.
  for (std::span<const TncCommand> table : {tncCommands(), extra})
    for (const TncCommand& c : table)
      if (matches(c, upper)) return &c;
  return nullptr;
}

std::string commandName(const TncCommand& c) { return upperAscii(c.name); }

// Gives a value in a form that setValue reads back, except an empty one, for which memoryLines
// writes %. Numbers and hex characters are both int members, so the kind tells them apart.
std::string valueText(const TncCommand& c, const TncSettings& s) {
  return std::visit(
      Overload{
          [](std::monostate) { return std::string(); },
          [&](int S::*f) { return c.kind == ArgKind::hex ? hexText(s.*f) : std::to_string(s.*f); },
          [&](bool S::*f) { return std::string(s.*f ? "ON" : "OFF"); },
          [&](std::string S::*f) { return s.*f; },
          [&](Path S::*f) { return pathText(s.*f); },
          [&](EveryAfter S::*f) {
            return std::string((s.*f).after ? "AFTER " : "EVERY ") + std::to_string((s.*f).n);
          },
      },
      c.field);
}

// The single way a typed value enters the settings. It returns "" on success and otherwise an
// answer beginning with "?", with the settings unchanged. The type of the field picks the parser;
// where several kinds share a type, as with strings, the kind decides within the branch.
std::string setValue(const TncCommand& c, std::string_view typed, TncSettings& s) {
  const std::string arg = trimBlanks(typed);
  if (arg.empty()) return "?bad parameter";
  return std::visit(Overload{
                        [](std::monostate) { return std::string("?bad parameter"); },
                        [&](int S::*f) { return setNumber(c, arg, s.*f); },
                        [&](bool S::*f) {
                          const std::string w = upperAscii(arg);
                          // These four words are compared whole, in either case; unlike EVERY,
                          // AFTER or the choices, they can't be shortened.
                          if (w != "ON" && w != "OFF" && w != "YES" && w != "NO")
                            return std::string("?bad parameter");
                          s.*f = w == "ON" || w == "YES";
                          return std::string();
                        },
                        [&](std::string S::*f) {
                          if (c.kind == ArgKind::choice) return setChoice(c, arg, s.*f);
                          if (c.kind == ArgKind::text) return setText(c, arg, s.*f);
                          // Only an alias can be taken away like this. For a call the same sign
                          // goes on to the callsign check as if it were a call.
                          if (c.kind == ArgKind::alias && (arg == "%" || arg == "&")) {
                            (s.*f).clear();
                            return std::string();
                          }
                          if (std::string why = callAnswer(arg); !why.empty()) return why;
                          s.*f = normalCall(arg);
                          return std::string();
                        },
                        [&](Path S::*f) { return setPath(arg, s.*f); },
                        [&](EveryAfter S::*f) { return setEveryAfter(c, arg, s.*f); },
                    },
                    c.field);
}

std::string queryLine(const TncCommand& c, const TncSettings& s) {
  std::string name = commandName(c);
  // At least one blank always parts name and value: FRACK is filled to nine characters, while
  // EMAXFRAME, nine long already, gets a tenth.
  name.resize(std::max(kNameColumn, name.size() + 1), ' ');
  return name + valueText(c, s);
}

// A group of 0 takes every parameter. The letter is compared as it stands against the capitals in
// the table, and one that no parameter has gives an empty text.
std::string displayText(const TncSettings& s, char group) {
  std::string out;
  bool known = group == 0;
  for (const TncCommand& c : tncCommands()) {
    if (c.kind == ArgKind::action || (group != 0 && c.group != group)) continue;
    known = true;
    out += queryLine(c, s) + "\r";
  }
  return known ? out : std::string();
}

std::string commandList(std::span<const TncCommand> extra) {
  std::string out, line;
  size_t onLine = 0;
  for (std::span<const TncCommand> table : {tncCommands(), extra})
    for (const TncCommand& c : table) {
      // Takes the name with its mixed case, not commandName, because the capitals tell the user
      // how short the command may be.
      std::string name(c.name);
      name.resize(std::max<size_t>(10, name.size() + 1), ' ');
      line += name;
      // The count runs on from one table into the next, so the extra commands continue a line left
      // half full.
      if (++onLine == kNamesPerLine) {
        out += trimBlanks(line) + "\r";
        line.clear();
        onLine = 0;
      }
    }
  // What remains when the total is no multiple of eight.
  if (!line.empty()) out += trimBlanks(line) + "\r";
  return out + "? COMANDO: l'aiuto di un comando; le maiuscole bastano\r";
}

// `side` is the bit of the side in use. The line for FRACK begins "FRack 1-15 s [3]: ", and the
// note on a parameter without effect comes last.
std::string helpLine(const TncCommand& c, unsigned side) {
  std::string out(c.name);
  if (const std::string args = argumentSyntax(c); !args.empty()) out += " " + args;
  if (c.kind != ArgKind::action) out += " [" + std::string(c.byDefault.empty() ? "vuoto" : c.byDefault) + "]";
  out += ": " + std::string(c.help);
  // Actions get no note, even one limited to some sides, such as ID. On the AGW side a parameter
  // that works over KISS gets a note of its own; the others are told simply to have no effect
  // here.
  if (c.kind != ArgKind::action && (c.sides & side) == 0) {
    if (side == kAgwSide && (c.sides & kKissSide))
      out += " (su AGWPE lo decide direwolf.conf: conservato)";
    else
      out += " (conservato, senza effetto qui)";
  }
  return out;
}

// Lists only what differs from the defaults, each line in the form of a command: with FRACK alone
// changed to 5 the result is the single line "FRACK 5". A parameter left out follows the table, so
// changing a default there also changes what its absence stands for.
std::vector<std::string> memoryLines(const TncSettings& s) {
  static const TncSettings defaults;
  std::vector<std::string> lines;
  for (const TncCommand& c : tncCommands()) {
    if (c.kind == ArgKind::action) continue;
    const std::string value = valueText(c, s);
    // Comparing the written forms serves every type of field with one test.
    if (value == valueText(c, defaults)) continue;
    lines.push_back(commandName(c) + " " + (value.empty() ? "%" : value));
  }
  return lines;
}

}  // namespace nodus
