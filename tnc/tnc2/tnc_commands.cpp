// The rows of the TNC-2's commands, and what is made of them: the lookup by
// abbreviation, the parser of every kind of argument, the answers, DISPLAY,
// the help and the lines of the TNC's memory.
#include "tnc/tnc2/tnc_commands.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"
#include "tnc/ax25/callsign.h"

namespace nodus {

namespace {

// AX.25 2.0 has room for eight digipeater addresses in a frame; setPath answers ?VIA to a longer
// list.
constexpr size_t kMaxDigipeaters = 8;
// The column where queryLine starts the value, one past the longest name in the table (eight
// letters).
constexpr size_t kNameColumn = 9;
// With names padded to 10 in commandList, eight fill an 80-column line.
constexpr size_t kNamesPerLine = 8;

using S = TncSettings;

// Sets neither a kind nor a field, so the row keeps those of a fresh TncCommand; isParameter then
// has to tell it from a parameter by its kind.
TncCommand act(std::string_view name, TncAction a, std::string_view help, unsigned sides = kEverySide) {
  TncCommand c;
  c.name = name;
  c.action = a;
  c.help = help;
  c.sides = sides;
  return c;
}

// The meaning of low, high and unit depends on the kind: for numbers they are the range and its
// unit, for a text high is the longest length, for a list the most entries, and for a choice unit
// holds the words themselves, parted by bars.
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

// Needs no range: setOnOff reads any number and keeps only whether it is zero.
TncCommand onOff(std::string_view name, bool S::*field, std::string_view byDefault, char group,
                 unsigned sides, std::string_view help) {
  return par(name, ArgKind::onOff, field, byDefault, group, sides, help);
}

// A number, plain (int) or one whose 0 stands for another value (ZeroMeans).
template <class Number>
TncCommand number(std::string_view name, Number S::*field, std::string_view byDefault, char group,
                  unsigned sides, int low, int high, std::string_view unit, std::string_view help) {
  // The type of the member pointer goes into the field's variant and later picks the branch in
  // setValue and valueText; the kind is the same for both types of number.
  return par(name, ArgKind::number, field, byDefault, group, sides, help, low, high, unit);
}

constexpr unsigned kLink = kKissSide;  // the AX.25 link is ours over KISS alone
constexpr unsigned kKept = 0;          // accepted and kept, no effect
// helpLine tests sides with a bitwise and, so a kUi row counts as working on either of these two
// sides, and a kKept row, having no bit, on none.
constexpr unsigned kUi = kAgwSide | kKissSide;

TncCommand kept(std::string_view name, TncAction a, std::string_view help) {
  return act(name, a, help, kKept);
}

// The field stays empty, so there is nothing for setValue to write to; queryLine reads the number
// through count, and setFromLine turns the row away because isParameter is false for it.
TncCommand counter(std::string_view name, int HealthCounts::*count, std::string_view help) {
  TncCommand c = par(name, ArgKind::counter, {}, "0", 'H', kEverySide, help);
  c.count = count;
  return c;
}

using H = HealthCounts;

// The rows in the TNC-2's own order: a typed prefix names the first row it
// begins, so each name's capitals are the shortest prefix no row above it
// takes (C is CONNECT, before CALIBRA).
std::vector<TncCommand> makeRows() {
  // byDefault is text that setValue parses as if it were typed. The TncSettings constructor drops
  // the answer, so a default that its own row refuses (out of low to high, or too long) would go
  // unnoticed and the field would not get it.
  return {
      onOff("8bitconv", &S::eightbitconv, "OFF", 'A', kEverySide,
            "OFF: bit 7 of what is typed in converse mode is cleared"),
      onOff("AUtolf", &S::autolf, "ON", 'A', kEverySide,
            "a LF after every CR to the terminal (not in transparent mode)"),
      onOff("ACkprior", &S::ackprior, "ON", 'L', kKept, "acknowledgements first on the channel"),
      number("AWlen", &S::awlen, "7", 'A', kKept, 7, 8, "bit", "the bits of a character on the serial line"),
      onOff("AX25l2v2", &S::ax25l2v2, "ON", 'L', kKept, "AX.25 2.0 (the link here speaks 2.0 and 2.2)"),
      number("AXDelay", &S::axdelay, "0", 'T', kKept, 0, 180, "x 10 ms",
             "extra key-up time for a voice repeater"),
      number("AXHang", &S::axhang, "10", 'T', kKissSide, 0, 255, "x 10 ms", "the KISS TNC's TXTAIL"),
      par("Beacon", ArgKind::everyAfter, &S::beacon, "EVERY 0", 'I', kUi,
          "BTEXT every n, or once after n without traffic; 0 off", 0, 250, "x 10 s"),
      onOff("BKondel", &S::bkondel, "ON", 'A', kEverySide, "DELETE echoes BS SP BS; OFF: a \\"),
      par("BText", ArgKind::text, &S::btext, "", 'I', kUi, "the beacon's text (% clears it)", 0, 120),
      onOff("BUdlist", &S::budlist, "OFF", 'M', kKept, "monitor only the stations of LCALLS"),
      act("Connect", TncAction::connect, "connect to CALL [VIA D1,D2...]; alone: the link state"),
      kept("CALibra", TncAction::inert, "calibrates a TNC-2's modem"),
      number("CALSet", &S::calset, "0", 'T', kKept, 0, 65535, {}, "a TNC-2's modem calibration"),
      par("CANLine", ArgKind::hex, &S::canline, "$18", 'C', kEverySide, "cancels the line being typed", 0,
          127),
      par("CANPac", ArgKind::hex, &S::canpac, "$19", 'C', kEverySide,
          "cancels the packet being typed in converse mode, the line in command mode", 0, 127),
      number("CHeck", &S::check, "30", 'L', kLink, 0, 250, "x 10 s", "an idle link is polled (T3)"),
      number("CLkadj", &S::clkadj, "0", 'T', kKept, 0, 65535, {}, "a TNC-2's clock correction"),
      number("CMDtime", &S::cmdtime, "1", 'T', kEverySide, 0, 15, "s",
             "the guard times of the three COMMAND in transparent mode; 0 never"),
      onOff("CMSg", &S::cmsg, "OFF", 'I', kEverySide, "CTEXT as the first packet to a station that connects"),
      onOff("CMSGDisc", &S::cmsgdisc, "OFF", 'I', kEverySide, "disconnect once CTEXT is acknowledged"),
      par("COMmand", ArgKind::hex, &S::command, "$03", 'C', kEverySide, "the character back to cmd:", 1, 127),
      par("CONMode", ArgKind::choice, &S::conmode, "CONVERS", 'L', kEverySide, "the mode of a connection", 0,
          0, "CONVERS|TRANS"),
      onOff("CONOk", &S::conok, "ON", 'L', kUi, "take calls; OFF refuses them and shows the request"),
      onOff("CONPerm", &S::conperm, "OFF", 'L', kKept, "keep the connection whatever happens"),
      onOff("CONStamp", &S::constamp, "OFF", 'M', kEverySide, "the date and time in *** CONNECTED"),
      act("CONVerse", TncAction::converse,
          "converse mode; disconnected, each line goes as a UI frame to UNPROTO"),
      onOff("CPactime", &S::cpactime, "OFF", 'T', kEverySide,
            "PACTIME in converse mode (transparent: 50 ms)"),
      onOff("CR", &S::cr, "ON", 'C', kEverySide, "SENDPAC stays at the end of the line"),
      act("CStatus", TncAction::cstatus, "every stream's link state (I: input, O: the last output)"),
      par("CText", ArgKind::text, &S::ctext, "", 'I', kEverySide,
          "the text for a station that connects (% clears it)", 0, 120),
      act("Disconne", TncAction::disconnect,
          "ends the link once the data is acknowledged; a second D at once"),
      act("DAytime", TncAction::daytime, "shows or sets the clock: yymmddhhmm[ss]"),
      onOff("DAYUsa", &S::dayusa, "ON", 'M', kEverySide, "dates as mm/dd/yy; OFF dd-Mon-yy"),
      par("DELete", ArgKind::hex, &S::del, "$08", 'C', kEverySide,
          "deletes the last character typed (BS and DEL always do)", 0, 127),
      onOff("DIGipeat", &S::digipeat, "ON", 'L', kKissSide, "repeat frames for MYCALL or MYALIAS"),
      act("DISPlay", TncAction::display, "every parameter, or a group: A C H I L M T"),
      number("DWait", &S::dwait, "16", 'T', kKept, 0, 250, "x 10 ms",
             "the KISS TNC senses the channel itself"),
      onOff("Echo", &S::echo, "ON", 'A', kEverySide,
            "echoes what is typed in command and converse mode (never in transparent mode)"),
      number("EMaxframe", &S::emaxframe, "32", 'L', kLink, 0, 63, {},
             "MAXFRAME of an AX.25 2.2 link; 0: 2.0 alone"),
      onOff("EScape", &S::escape, "OFF", 'A', kKept, "ESC shown as $"),
      onOff("Flow", &S::flow, "ON", 'A', kKept, "output held while a line is typed"),
      number("FRack", &S::frack, "3", 'L', kLink, 1, 15, "s",
             "T1 before a round trip is measured (x 2 digis + 1)"),
      onOff("FUlldup", &S::fulldup, "OFF", 'L', kKept, "full duplex"),
      number("HBaud", &S::hbaud, "1200", 'L', kKissSide, 50, 57600, "bit/s",
             "the radio's bit rate: UI frames go to the KISS TNC as the channel carries them"),
      onOff("HEaderln", &S::headerln, "OFF", 'M', kUi, "the monitor's text on a line of its own"),
      onOff("HId", &S::hid, "OFF", 'I', kKissSide, "identify every 9.5 min while digipeating"),
      act("ID", TncAction::id, "sends the identification now, a UI frame to ID", kUi),
      act("K", TncAction::converse, "as CONVERSE"),
      onOff("KISS", &S::kiss, "OFF", 'L', kKept, "a TNC-2 turns to KISS at RESTART"),
      par("LCalls", ArgKind::callList, &S::lcalls, "", 'M', kKept, "the stations of BUDLIST (% clears them)",
          0, 8),
      onOff("LCOk", &S::lcok, "ON", 'A', kKept, "lower case to the terminal as such"),
      onOff("LCStream", &S::lcstream, "ON", 'A', kEverySide, "a stream's letter in lower case counts"),
      onOff("LFadd", &S::lfadd, "OFF", 'A', kKept, "LF after CR to the radio"),
      // Not a TNC-2's own: Winlink clients set it up, as on the TNCs of
      // some radios (command mode drops every LF anyway).
      onOff("LFIgnore", &S::lfignore, "OFF", 'A', kEverySide, "LF typed in converse mode left out"),
      onOff("Monitor", &S::monitor, "ON", 'M', kUi, "show the frames heard on the channel"),
      onOff("MAll", &S::mall, "ON", 'M', kUi, "others' connected traffic too"),
      number("MAXframe", &S::maxframe, "4", 'L', kUi, 1, 7, {},
             "frames sent before an acknowledgement (AX.25 2.0)"),
      onOff("MCon", &S::mcon, "OFF", 'M', kUi, "the monitor while connected too"),
      onOff("MCOM", &S::mcom, "OFF", 'M', kUi, "control frames too: <C> <D> <UA> <DM> <RR n> <I s r>"),
      par("MFilter", ArgKind::charList, &S::mfilter, "", 'M', kKept,
          "characters left out of monitored frames (% clears them)", 0, 4),
      act("MHeard", TncAction::mheard, "the stations heard, most recent first (* through a digipeater)"),
      act("MHClear", TncAction::mhclear, "empties the MHEARD list"),
      onOff("MRpt", &S::mrpt, "ON", 'M', kUi, "the digipeaters of the path"),
      onOff("MStamp", &S::mstamp, "OFF", 'M', kUi, "the date and time in the monitor (the clock set)"),
      par("MYcall", ArgKind::call, &S::mycall, "NOCALL", 'I', kEverySide, "the station's call"),
      par("MYAlias", ArgKind::alias, &S::myalias, "", 'I', kUi,
          "a second call: answered and digipeated for (% clears it)"),
      onOff("NEwmode", &S::newmode, "OFF", 'L', kEverySide, "ON: back to cmd: after a disconnect"),
      onOff("NOmode", &S::nomode, "OFF", 'L', kEverySide, "ON: a connection does not change the mode"),
      onOff("NUCr", &S::nucr, "OFF", 'A', kKept, "NULLS after CR"),
      onOff("NULf", &S::nulf, "OFF", 'A', kKept, "NULLS after LF"),
      number("NULLs", &S::nulls, "0", 'A', kKept, 0, 30, {}, "null characters after CR or LF"),
      number("Paclen", &S::paclen, "128", 'L', kUi, 0, 255, "byte", "the most data bytes in a frame"),
      par("PACTime", ArgKind::everyAfter, &S::pactime, "AFTER 10", 'T', kEverySide,
          "with CPACTIME, a converse line goes without SENDPAC", 0, 250, "x 100 ms"),
      number("PARity", &S::parity, "3", 'A', kKept, 0, 3, {},
             "the serial line's parity: 0, 2 none, 1 odd, 3 even"),
      par("PASs", ArgKind::hex, &S::pass, "$16", 'C', kEverySide,
          "the next character is taken as it is, even an editing one", 0, 127),
      onOff("PASSAll", &S::passall, "OFF", 'L', kKept, "frames with a bad checksum too"),
      number("PErsist", &S::persist, "63", 'T', kKissSide, 0, 255, {}, "the KISS TNC's persistence"),
      onOff("PIdcheck", &S::pidcheck, "OFF", 'M', kKept, "only frames of PID $F0 shown"),
      onOff("PPersist", &S::ppersist, "ON", 'T', kKept, "the KISS TNC senses the channel itself"),
      kept("RECOnnec", TncAction::inert, "moves a connection to another path"),
      par("REDispla", ArgKind::hex, &S::redispla, "$12", 'C', kEverySide, "types the line being typed again",
          0, 127),
      act("RESET", TncAction::reset, "the defaults back, the stations heard and the clock gone"),
      number("RESptime", &S::resptime, "5", 'L', kLink, 0, 250, "x 100 ms",
             "the wait before an acknowledgement (T2)"),
      act("RESTART", TncAction::restart, "restarts the TNC, the parameters kept"),
      number("RETry", &S::retry, "10", 'L', kLink, 0, 15, {}, "tries before retry count exceeded"),
      onOff("RXblock", &S::rxblock, "OFF", 'A', kKept, "received data in blocks with a header"),
      number("SCreenln", &S::screenln, "80", 'A', kKept, 0, 255, {}, "the terminal's line length"),
      par("SEndpac", ArgKind::hex, &S::sendpac, "$0D", 'C', kEverySide,
          "the character that sends a converse line", 0, 127),
      number("SLottime", &S::slottime, "10", 'T', kKissSide, 0, 250, "x 10 ms", "the KISS TNC's slot time"),
      par("STARt", ArgKind::hex, &S::start, "$11", 'C', kEverySide,
          "from the terminal: the TNC's output goes on (XFLOW ON)", 0, 127),
      act("STatus", TncAction::status, "the input stream's link state and frames not yet acknowledged"),
      par("STOp", ArgKind::hex, &S::stop, "$13", 'C', kEverySide,
          "from the terminal: the TNC holds its output (XFLOW ON)", 0, 127),
      onOff("STREAMCa", &S::streamca, "OFF", 'M', kEverySide, "the call after a stream's letter"),
      onOff("STREAMDb", &S::streamdb, "OFF", 'M', kEverySide, "STREAMSW in a station's data doubled"),
      par("STREAMSw", ArgKind::hex, &S::streamsw, "$7C", 'C', kEverySide,
          "with a letter (|B) selects a stream, USERS other than 1", 0, 127),
      act("Trans", TncAction::trans, "transparent mode (three Ctrl-C with pauses to leave)"),
      onOff("TRACe", &S::trace, "OFF", 'M', kKept, "frames shown in hex"),
      onOff("TRFlow", &S::trflow, "OFF", 'A', kKept, "the terminal's flow in transparent mode"),
      number("TRIes", &S::tries, "0", 'L', kKept, 0, 15, {}, "the tries of the frame in hand"),
      number("TXdelay", &S::txdelay, "30", 'T', kKissSide, 0, 120, "x 10 ms", "the KISS TNC's key-up time"),
      onOff("TXFlow", &S::txflow, "OFF", 'A', kKept, "the TNC's flow in transparent mode"),
      onOff("TXUifram", &S::txuifram, "OFF", 'L', kKept, "data left at a disconnect goes as UI frames"),
      par("Unproto", ArgKind::path, &S::unproto, "CQ", 'I', kUi,
          "the destination and path of UI frames, the beacon and ID"),
      number("USers", &S::users, "1", 'L', kEverySide, 0, 10, {},
             "the streams that take a call (0: all ten)"),
      onOff("XFlow", &S::xflow, "ON", 'A', kEverySide,
            "XON/XOFF flow with the terminal, out of transparent mode"),
      onOff("XMitok", &S::xmitok, "ON", 'L', kKept, "OFF: a TNC-2 does not key the radio"),
      par("XOFf", ArgKind::hex, &S::xoff, "$13", 'C', kEverySide,
          "to the terminal: the TNC's input is full, hold on (XFLOW ON)", 0, 127),
      par("XON", ArgKind::hex, &S::xon, "$11", 'C', kEverySide,
          "to the terminal: the TNC takes characters again (XFLOW ON)", 0, 127),
      counter("ASYFRERR", &H::asyfrerr, "serial framing errors"),
      counter("ASYRXOVR", &H::asyrxovr, "serial receive overruns"),
      counter("BBFAILED", &H::bbfailed, "battery-backed RAM failures"),
      counter("DIGISENT", &H::digisent, "frames digipeated"),
      counter("HOVRERR", &H::hovrerr, "HDLC receive overruns"),
      counter("HUNDRERR", &H::hundrerr, "HDLC send underruns"),
      counter("RCVDFRMR", &H::rcvdfrmr, "FRMR received"),
      counter("RCVDIFRA", &H::rcvdifra, "I frames received"),
      counter("RCVDREJ", &H::rcvdrej, "REJ (and SREJ) received"),
      counter("RCVDRNR", &H::rcvdrnr, "RNR received"),
      counter("RCVDSABM", &H::rcvdsabm, "SABM (and SABME) received"),
      counter("RXABORT", &H::rxabort, "HDLC aborts"),
      counter("RXCOUNT", &H::rxcount, "frames heard"),
      counter("RXERRORS", &H::rxerrors, "frames with a bad checksum"),
      counter("SENTFRMR", &H::sentfrmr, "FRMR sent"),
      counter("SENTIFRA", &H::sentifra, "I frames sent"),
      counter("SENTREJ", &H::sentrej, "REJ (and SREJ) sent"),
      counter("SENTRNR", &H::sentrnr, "RNR sent"),
      counter("SENTSABM", &H::sentsabm, "SABM (and SABME) sent"),
      counter("TXCOUNT", &H::txcount, "frames sent"),
      counter("TXQOVFLW", &H::txqovflw, "send queue overflows"),
      counter("TXTMO", &H::txtmo, "transmitter time-outs"),
      act("?", TncAction::help, "? [COMMAND]: the commands, or the help of one"),
      act("HELP", TncAction::help, "as ?"),
  };
}

// Built on the first call and never changed after, so pointers and spans into it stay good while
// the program runs. The TncSettings constructor comes here, so makeRows must not create a
// TncSettings itself: that would enter the initialisation of this static a second time.
const std::vector<TncCommand>& rows() {
  static const std::vector<TncCommand> table = makeRows();
  return table;
}

// A row that sets a value: not an action, nor a counter.
bool isParameter(const TncCommand& c) { return c.kind != ArgKind::action && c.kind != ArgKind::counter; }

// The length of the shortest abbreviation, up to the first lower-case letter. Digits and signs
// count as capitals: 8bitconv gives 1, DAYUsa 4, and RESET, with no lower case, has to be typed
// whole.
size_t shortest(std::string_view name) {
  size_t n = 0;
  while (n < name.size() && !(name[n] >= 'a' && name[n] <= 'z')) ++n;
  return n;
}

// The caller passes the word already in upper case. It has to be a prefix of the name and at least
// as long as its capitals: for CONVerse, CONV and CONVER match and CON does not.
bool matches(const TncCommand& c, std::string_view upperWord) {
  const std::string name = commandName(c);
  return upperWord.size() >= shortest(c.name) && upperWord.size() <= name.size() &&
         name.compare(0, upperWord.size(), upperWord) == 0;
}

// The mask keeps the result at two digits, which with the $ and the closing zero fits the buffer:
// 13 gives $0D. readInt takes this form back.
std::string hexText(int n) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "$%02X", unsigned(n) & 0xFFu);
  return buf;
}

// The words of an argument: blanks and commas both part them.
std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string word;
  // The blank added at the end closes the last word, which would otherwise be lost. Separators in
  // a row give no empty words, so "A, B" and "A,,B" both give two.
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

// A whole number of up to five digits, as decimal, or hex after $ or 0x (a
// TNC-2 takes hex for every number, as for characters).
bool readInt(std::string_view text, int& out) {
  // A $ or 0x with no digits after it is refused: the lone $ leaves an empty text, and the bare 0x
  // is too short for the prefix and fails as decimal at the x.
  int base = 10;
  if (!text.empty() && text[0] == '$') {
    text.remove_prefix(1);
    base = 16;
  } else if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    base = 16;
  }
  // Five digits are at most $FFFFF, or 1048575, so the sum below cannot overflow an int. The
  // prefix is already off and does not count.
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
  // Written only when every digit was good, so a failed read leaves the caller's number alone. A
  // sign is not a digit, so the result is never negative.
  out = n;
  return true;
}

// Follows the convention of the setters here: an empty string means accepted, anything else is the
// line to show the user.
std::string callAnswer(const std::string& call) {
  const std::string why = callProblem(call);
  return why.empty() ? std::string() : "?callsign " + upperAscii(call) + " " + why;
}

// Serves characters as well as numbers, so SENDPAC 13 and SENDPAC $0D set the same. The value is
// untouched unless the number is in range: PACLEN 300 answers ?range, while PACLEN 123456 has too
// many digits for readInt and answers ?bad parameter.
std::string setNumber(const TncCommand& c, std::string_view arg, int& value) {
  int n = 0;
  if (!readInt(arg, n)) return "?bad parameter";
  if (n < c.low || n > c.high) return "?range";
  value = n;
  return {};
}

// ON and OFF as a TNC-2 takes them: YES, NO, their first letters, or a
// number (0 is OFF, any other ON: `DIGI 7`).
std::string setOnOff(std::string_view arg, bool& value) {
  // Upper case first, so that on, On and ON are alike. The words have to be whole or a single Y or
  // N: a lone O could be either and is refused.
  const std::string w = upperAscii(arg);
  int n = 0;
  if (w == "ON" || w == "YES" || w == "Y")
    value = true;
  else if (w == "OFF" || w == "NO" || w == "N")
    value = false;
  else if (readInt(w, n))
    value = n != 0;
  else
    return "?bad parameter";
  return {};
}

std::string setEveryAfter(const TncCommand& c, std::string_view arg, EveryAfter& value) {
  const std::vector<std::string> w = words(upperAscii(arg));
  // Starts from the present setting, so a number alone keeps the mode: after BEACON AFTER 5,
  // BEACON 6 means AFTER 6. It is a copy, so a refused argument changes neither the mode nor the
  // number.
  EveryAfter next = value;
  size_t at = 0;
  // Any beginning of the word will do, so E 6 and EV 6 are both EVERY 6. The word is compared
  // before it is read as a number, and no number begins with E or A.
  if (!w.empty() && !w[0].empty() && std::string_view("EVERY").starts_with(w[0])) {
    next.after = false;
    ++at;
  } else if (!w.empty() && !w[0].empty() && std::string_view("AFTER").starts_with(w[0])) {
    next.after = true;
    ++at;
  }
  // Exactly one word has to remain for the number, so EVERY alone and EVERY 5 6 are both refused.
  // The size is tested first, which keeps w[at] within the list.
  if (w.size() != at + 1 || !readInt(w[at], next.n)) return "?bad parameter";
  if (next.n < c.low || next.n > c.high) return "?range";
  value = next;
  return {};
}

// Calls parted by blanks or commas, each checked and written as a call is.
std::string readCalls(const std::vector<std::string>& w, std::vector<std::string>& calls) {
  // After a refusal the list holds the calls before the bad one, so callers have to pass a list of
  // their own and use it only when the answer is empty, as setPath and setCallList do.
  calls.clear();
  for (const std::string& call : w) {
    if (std::string why = callAnswer(call); !why.empty()) return why;
    calls.push_back(normalCall(call));
  }
  return {};
}

// "CALL [VIA|V D1,D2 ...]": the digipeaters parted by commas or blanks; a
// bad list (none, more than eight, a word that is no call) is "?VIA".
std::string setPath(std::string_view arg, Path& value) {
  std::vector<std::string> w = words(upperAscii(arg));
  if (w.empty()) return "?bad parameter";  // commas alone
  // The path is put together aside and assigned at the end, so a bad digipeater does not leave the
  // new call with the old route.
  Path next;
  if (std::string why = callAnswer(w[0]); !why.empty()) return why;
  next.call = normalCall(w[0]);
  if (w.size() > 1) {
    // A second word has to be VIA or V; two calls with only a blank or comma between them are
    // refused, not taken as a route.
    if (w[1] != "VIA" && w[1] != "V") return "?VIA";
    // With at least two words here, begin() + 2 is at most the end, so "IK0ABC VIA" gives an empty
    // list and then ?VIA.
    const std::vector<std::string> digis(w.begin() + 2, w.end());
    // The answer of readCalls, which names the faulty call, is dropped: a fault in the route reads
    // ?VIA, whatever it is. Only the first call gets the detailed answer.
    if (digis.empty() || digis.size() > kMaxDigipeaters || !readCalls(digis, next.via).empty()) return "?VIA";
  }
  value = next;
  return {};
}

// LCALLS: up to `c.high` calls, kept as "CALL,CALL".
std::string setCallList(const TncCommand& c, std::string_view arg, std::string& value) {
  std::vector<std::string> calls;
  const std::vector<std::string> w = words(upperAscii(arg));
  // The count is checked before the calls, so a list that is too long answers ?too many even when
  // it also holds a bad call.
  if (w.size() > size_t(c.high)) return "?too many";
  if (std::string why = readCalls(w, calls); !why.empty()) return why;
  std::string text;
  // Joined with commas and no blanks, a form that words() parts again when the kept value is read
  // back.
  for (const std::string& call : calls) text += (text.empty() ? "" : ",") + call;
  value = text;
  return {};
}

// MFILTER: up to `c.high` character codes, kept as "$07,$0C".
std::string setCharList(const TncCommand& c, std::string_view arg, std::string& value) {
  const std::vector<std::string> w = words(arg);
  if (w.size() > size_t(c.high)) return "?too many";
  std::string text;
  for (const std::string& code : w) {
    int n = 0;
    if (!readInt(code, n)) return "?bad parameter";
    // Only the upper end needs a test, since readInt gives no negative number. The 127 is fixed
    // here; c.high is the number of codes, not their range.
    if (n > 127) return "?range";
    // Codes are kept in hex however they were typed, so 7,12 and $07 $0C are stored as the same
    // text.
    text += (text.empty() ? "" : ",") + hexText(n);
  }
  value = text;
  return {};
}

// The text keeps its case, unlike calls and words. A lone % or & clears it, so neither can be a
// text by itself, though either may stand inside a longer one.
std::string setText(const TncCommand& c, std::string_view arg, std::string& value) {
  if (arg == "%" || arg == "&") {
    value.clear();
    return {};
  }
  // Refused whole instead of cut, so the old text stays. The size is in bytes, after setValue has
  // trimmed the blanks around it.
  if (arg.size() > size_t(c.high)) return "?too long";
  value = arg;
  return {};
}

// The words to choose from come from the row's unit, and the first that begins with what was typed
// wins: T gives TRANS. An empty word would match the first one, but setValue has already refused
// it.
std::string setChoice(const TncCommand& c, std::string_view arg, std::string& value) {
  const std::string typed = upperAscii(arg);
  std::string_view words = c.unit;
  while (!words.empty()) {
    const size_t bar = words.find('|');
    const std::string_view word = words.substr(0, bar);
    if (word.starts_with(typed)) {
      // The full word is stored and not the abbreviation, so code that reads the setting has one
      // spelling to compare with.
      value = word;
      return {};
    }
    // After the last word there is no bar, and npos + 1 wraps to 0: without this test substr would
    // return the same rest again and the loop would not end.
    words = bar == std::string_view::npos ? std::string_view() : words.substr(bar + 1);
  }
  return "?bad parameter";
}

// Joins several lambdas into one visitor for std::visit. The visitor has to accept every type the
// field can hold, so a new type of setting does not compile until valueText and setValue both
// handle it.
template <class... F>
struct Overload : F... {
  using F::operator()...;
};
// Clang 14 deduces no aggregate's arguments by itself.
template <class... F>
Overload(F...) -> Overload<F...>;

// ", 0 = 256" for a number whose 0 stands for another value, as the
// setting itself holds it.
std::string zeroText(const TncCommand& c) {
  // The get_if finds a pointer only for fields of type ZeroMeans; for a plain int the help says
  // nothing about 0.
  const auto* field = std::get_if<ZeroMeans S::*>(&c.field);
  if (!field) return {};
  // Any TncSettings would do, because setNumber writes only value and leaves zero as the type sets
  // it. Made once, as the constructor parses the default of every parameter.
  static const TncSettings fresh;
  return ", 0 = " + std::to_string((fresh.*(*field)).zero);
}

}  // namespace

// Built from the same low, high and unit that the setters check, so a changed limit in the table
// shows in the help by itself. Actions and counters take no value and give an empty string.
std::string argumentSyntax(const TncCommand& c) {
  const std::string range = std::to_string(c.low) + "-" + std::to_string(c.high);
  const std::string unit = c.unit.empty() ? "" : " " + std::string(c.unit);
  switch (c.kind) {
    case ArgKind::action:
      return {};
    case ArgKind::number:
      return range + unit + zeroText(c);
    case ArgKind::hex:
      // Shown in hex as valueText shows the value: COMMAND gives $01-$7F.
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
      // For a choice, unit already is the list of words with bars between them.
      return std::string(c.unit);
    case ArgKind::callList:
      return "CALL[,CALL...]|% (max " + std::to_string(c.high) + ")";
    case ArgKind::charList:
      return "N[,N...]|% (max " + std::to_string(c.high) + ")";
    case ArgKind::counter:
      return {};
  }
  // Every kind listed returns above; this covers a value outside the enumerators and keeps the
  // function from ending without a result.
  return {};
}

TncSettings::TncSettings() {
  // Settings get their defaults from the table, by the same path as typed ones. An empty default
  // is passed as % because setValue refuses an empty argument, while % clears a text, a list or an
  // alias.
  for (const TncCommand& c : rows())
    if (isParameter(c)) setValue(c, c.byDefault.empty() ? "%" : c.byDefault, *this);
}

TncSettings nodusTncDefaults() {
  TncSettings s;
  // Applied over the TNC-2 defaults that the constructor has just set. The answers are dropped, so
  // a misspelt line here would simply have no effect.
  for (const char* line : {"MONITOR OFF", "NEWMODE ON", "PACLEN 0", "AUTOLF OFF", "XFLOW OFF", "8BITCONV ON"})
    setFromLine(line, s);
  // No row of the table has this field, so it is set directly; for the same reason DISPLAY does
  // not show it and memoryLines does not keep it.
  s.echoConverse = false;
  return s;
}

std::span<const TncCommand> tncCommands() { return rows(); }

// The first match wins and the TNC's own table is searched first, so an extra command cannot take
// over an abbreviation that already works. A result from extra points into the caller's storage
// and lasts only as long as that does.
const TncCommand* findTncCommand(std::string_view word, std::span<const TncCommand> extra) {
  const std::string upper = upperAscii(word);
  // An empty word names nothing; nullptr also stands for a word that no row matches, so callers
  // have to test for it.
  if (upper.empty()) return nullptr;
  for (std::span<const TncCommand> table : {tncCommands(), extra})
    for (const TncCommand& c : table)
      if (matches(c, upper)) return &c;
  return nullptr;
}

std::string commandName(const TncCommand& c) { return upperAscii(c.name); }

// The text has to be one that setValue accepts, since memoryLines writes it and it is read back as
// a typed argument. The one exception is an empty text, which memoryLines replaces by %. A number
// whose 0 stands for another value is shown as 0, as it was typed.
std::string valueText(const TncCommand& c, const TncSettings& s) {
  return std::visit(
      Overload{
          [](std::monostate) { return std::string(); },
          [&](int S::*f) { return c.kind == ArgKind::hex ? hexText(s.*f) : std::to_string(s.*f); },
          [&](ZeroMeans S::*f) { return std::to_string((s.*f).value); },
          [&](bool S::*f) { return std::string(s.*f ? "ON" : "OFF"); },
          [&](std::string S::*f) { return s.*f; },
          [&](Path S::*f) { return pathText(s.*f); },
          [&](EveryAfter S::*f) {
            // The mode is always written out, because a number alone would take whatever mode is
            // set when it is read back.
            return std::string((s.*f).after ? "AFTER " : "EVERY ") + std::to_string((s.*f).n);
          },
      },
      c.field);
}

// The one way for text into a setting, for typed, default and remembered values alike. The type of
// the field picks the parser, and an empty answer means the value was stored; any other answer
// leaves the setting as it was.
std::string setValue(const TncCommand& c, std::string_view typed, TncSettings& s) {
  const std::string arg = trimBlanks(typed);
  // An empty argument is an error here, not a question: showing the present value is the work of
  // queryLine, and the caller has to choose between them.
  if (arg.empty()) return "?bad parameter";
  return std::visit(
      Overload{
          [](std::monostate) { return std::string("?bad parameter"); },
          [&](int S::*f) { return setNumber(c, arg, s.*f); },
          [&](ZeroMeans S::*f) { return setNumber(c, arg, (s.*f).value); },
          [&](bool S::*f) { return setOnOff(arg, s.*f); },
          [&](std::string S::*f) {
            // Several kinds share a string field, so here the kind decides. What passes all these
            // tests is a single call.
            if (c.kind == ArgKind::choice) return setChoice(c, arg, s.*f);
            // Tested before the list parsers, which would take the % for a call or a number and
            // refuse it.
            if ((c.kind == ArgKind::callList || c.kind == ArgKind::charList) && (arg == "%" || arg == "&")) {
              (s.*f).clear();
              return std::string();
            }
            if (c.kind == ArgKind::callList) return setCallList(c, arg, s.*f);
            if (c.kind == ArgKind::charList) return setCharList(c, arg, s.*f);
            if (c.kind == ArgKind::text) return setText(c, arg, s.*f);
            // Only the alias may be cleared. MYCALL has no such case, so a % typed for it goes on
            // to the check of a call like any other word.
            if (c.kind == ArgKind::alias && (arg == "%" || arg == "&")) {
              (s.*f).clear();
              return std::string();
            }
            if (std::string why = callAnswer(arg); !why.empty()) return why;
            // Stored in the normal form of a call, so the same call typed in different ways
            // compares equal later.
            s.*f = normalCall(arg);
            return std::string();
          },
          [&](Path S::*f) { return setPath(arg, s.*f); },
          [&](EveryAfter S::*f) { return setEveryAfter(c, arg, s.*f); },
      },
      c.field);
}

std::string queryLine(const TncCommand& c, const TncSettings& s, const HealthCounts& counts) {
  std::string name = commandName(c);
  // Pads to the column, or to one blank after a name too long for it, so name and value never run
  // together: BEACON gets three blanks before EVERY 0.
  name.resize(std::max(kNameColumn, name.size() + 1), ' ');
  // A row with a count pointer is a counter and is read from counts; any other is read from the
  // settings.
  return name + (c.count ? std::to_string(counts.*c.count) : valueText(c, s));
}

std::string setFromLine(std::string_view typed, TncSettings& s) {
  const std::string line = trimBlanks(typed);
  const size_t blank = line.find(' ');
  const TncCommand* c = findTncCommand(line.substr(0, blank));
  // Actions and counters are refused like unknown words, so a line passed here can change settings
  // but cannot run a command such as RESET.
  if (!c || !isParameter(*c)) return "EH?";
  // A name with no argument passes an empty text and gets ?bad parameter. The blanks after the
  // name stay in the argument, and setValue trims them.
  return setValue(*c, blank == std::string::npos ? "" : line.substr(blank), s);
}

// A group of 0 means every parameter and counter. A letter that no row has gives an empty string,
// by which the caller can tell it from a real group; the letter is compared as it is, so it has to
// come in upper case.
std::string displayText(const TncSettings& s, char group, const HealthCounts& counts) {
  std::string out;
  bool known = group == 0;
  for (const TncCommand& c : tncCommands()) {
    // Actions have no value to show and are left out, whatever the group.
    if (c.kind == ArgKind::action || (group != 0 && c.group != group)) continue;
    known = true;
    out += queryLine(c, s, counts) + "\r";
  }
  return known ? out : std::string();
}

std::string commandList(std::span<const TncCommand> extra) {
  std::string out, line;
  size_t onLine = 0;
  for (std::span<const TncCommand> table : {tncCommands(), extra})
    for (const TncCommand& c : table) {
      // Taken as written in the table and not through commandName, since its capitals show the
      // abbreviation.
      std::string name(c.name);
      name.resize(std::max<size_t>(10, name.size() + 1), ' ');
      line += name;
      // The count runs on from one table into the next, so extra commands continue the last line
      // instead of starting a new one.
      if (++onLine == kNamesPerLine) {
        out += trimBlanks(line) + "\r";
        line.clear();
        onLine = 0;
      }
    }
  // The last line is seldom full and has to be added here, or its names would be missing.
  if (!line.empty()) out += trimBlanks(line) + "\r";
  return out + "? NAME: the help of a command; its capitals are enough\r";
}

// The side is the bit of the radio side in use. BEACON, for one, gives "Beacon Every|After 0-250 x
// 10 s [EVERY 0]: " and then its help.
std::string helpLine(const TncCommand& c, unsigned side) {
  std::string out(c.name);
  if (const std::string args = argumentSyntax(c); !args.empty()) out += " " + args;
  if (c.kind != ArgKind::action) out += " [" + std::string(c.byDefault.empty() ? "empty" : c.byDefault) + "]";
  out += ": " + std::string(c.help);
  // Comes first because an inert row is an action, and the test for parameters below would pass it
  // over without a note.
  if (c.action == TncAction::inert) {
    out += " (no effect here)";
  } else if (c.kind != ArgKind::action && (c.sides & side) == 0) {
    // Over AGW a parameter that works only over KISS, such as TXDELAY, gets its own note; one with
    // no side at all, such as DWAIT, gets the general one.
    if (side == kAgwSide && (c.sides & kKissSide))
      out += " (over AGWPE direwolf.conf governs it: kept)";
    else
      out += " (kept, no effect here)";
  }
  return out;
}

// Only the differences are kept, so a parameter left at its default follows the defaults if those
// change later, while one in the list holds its value.
std::vector<std::string> memoryLines(const TncSettings& s, const TncSettings& defaults) {
  std::vector<std::string> lines;
  for (const TncCommand& c : tncCommands()) {
    if (!isParameter(c)) continue;
    const std::string value = valueText(c, s);
    // Compared as text, which needs no comparison for each type and skips values that would be
    // written alike.
    if (value == valueText(c, defaults)) continue;
    // An empty value is written as %, the only way to clear a setting again: with nothing after
    // the name, setFromLine would answer ?bad parameter and a default text would stay.
    lines.push_back(commandName(c) + " " + (value.empty() ? "%" : value));
  }
  return lines;
}

}  // namespace nodus
