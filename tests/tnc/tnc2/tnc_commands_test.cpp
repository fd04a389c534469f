// The TNC-2's command table and what is made of it: abbreviations, every kind
// of argument with its answers, a TNC-2 parameter file at "cmd:", DISPLAY,
// RESET, the memory across a restart and a damaged memory, the help, and the
// documentation that lists the commands.
#include "tnc/tnc2/tnc_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/text.h"
#include "helpers.h"
#include "memory_harness.h"
#include "test_platform.h"
#include "tnc/radio/sim_radio.h"
#include "tnc/tnc2/software_tnc.h"
#include "tnc/tnc2/tnc_memory.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// The serial line that the tests building a SoftwareTnc themselves pass to open(); the tests on
// MemoryHarness do not name it.
const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";

// Walks the whole table, so a new row is checked without touching this test. The length of an
// abbreviation comes from the spelling of c.name: FRack has two leading capitals, so FR, FRA, FRAC
// and FRACK must all find FRACK, in upper case and as the table spells it. Digits count with the
// capitals, because the scan stops only at a lower-case letter.
TEST(TncCommands, EveryAbbreviationFromTheCapitalsOnNamesItsOwnRow) {
  std::set<std::string> names;
  for (const TncCommand& c : tncCommands()) {
    const std::string name = commandName(c);
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    size_t capitals = 0;
    while (capitals < c.name.size() && !(c.name[capitals] >= 'a' && c.name[capitals] <= 'z')) ++capitals;
    for (size_t n = capitals; n <= name.size(); ++n) {
      for (const std::string& typed : {name.substr(0, n), std::string(c.name.substr(0, n))}) {
        const TncCommand* found = findTncCommand(typed);
        ASSERT_NE(found, nullptr) << typed;
        EXPECT_EQ(commandName(*found), name) << typed;
      }
    }
    // One letter short of the capitals is not this command.
    if (capitals > 1) {
      // The shorter form may find nothing or another row, but not this one. FRACK less one letter
      // of its capitals is F, which finds FLOW. Rows with a single capital are left out, since
      // their shorter form would be the empty string.
      const TncCommand* shorter = findTncCommand(name.substr(0, capitals - 1));
      if (shorter) {
        EXPECT_NE(commandName(*shorter), name);
      }
    }
    // DISPLAY picks its rows by the group letter and the help prints the text, so a row that is
    // not an action needs both.
    if (c.kind != ArgKind::action) {
      EXPECT_NE(c.group, 0) << name;
      EXPECT_FALSE(c.help.empty()) << name;
    }
  }
  // The empty string is a prefix of every name, so the lookup has to refuse it explicitly or by
  // its minimum length instead of returning the first row.
  EXPECT_EQ(findTncCommand("XYZZY"), nullptr);
  EXPECT_EQ(findTncCommand(""), nullptr);
}

// Fixes the order of the rows as well as their capitals: D could begin DAYTIME, DIGIPEAT or
// DISPLAY, yet it has to stay DISCONNE. Moving a row, or giving it fewer capitals, can silently
// change what a short form means to a station's setup file.
TEST(TncCommands, APrefixNamesTheFirstCommandOfTheTnc2sTableThatItBegins) {
  const std::pair<const char*, const char*> cases[] = {
      {"B", "BEACON"},      {"BT", "BTEXT"},         {"BU", "BUDLIST"},   {"C", "CONNECT"},
      {"CO", "CONNECT"},    {"COM", "COMMAND"},      {"D", "DISCONNE"},   {"DI", "DISCONNE"},
      {"DIG", "DIGIPEAT"},  {"DISP", "DISPLAY"},     {"K", "K"},          {"CONV", "CONVERSE"},
      {"T", "TRANS"},       {"TRAC", "TRACE"},       {"M", "MONITOR"},    {"MC", "MCON"},
      {"MCOM", "MCOM"},     {"P", "PACLEN"},         {"PACT", "PACTIME"}, {"U", "UNPROTO"},
      {"RES", "RESPTIME"},  {"RESET", "RESET"},      {"F", "FLOW"},       {"E", "ECHO"},
      {"AX25", "AX25L2V2"}, {"LC", "LCALLS"},        {"LCO", "LCOK"},     {"LCS", "LCSTREAM"},
      {"SC", "SCREENLN"},   {"HE", "HEADERLN"},      {"HELP", "HELP"},    {"DAYU", "DAYUSA"},
      {"DA", "DAYTIME"},    {"STREAMS", "STREAMSW"},
  };
  for (const auto& [typed, name] : cases) {
    const TncCommand* c = findTncCommand(typed);
    ASSERT_NE(c, nullptr) << typed;
    EXPECT_EQ(commandName(*c), name) << typed;
  }
  // K is a row with its own name, so the lookup answers K and not CONVERSE; only the action is
  // shared.
  EXPECT_EQ(findTncCommand("K")->action, TncAction::converse);
  // Prefixes that fall short of every row's capitals find nothing: RESE is too short for RESET and
  // does not begin RESPTIME. DISCONNECT fails at the other end, being longer than the eight-letter
  // name DISCONNE.
  for (const char* none : {"RESE", "NU", "CM", "AX", "DISCONNECT"})
    EXPECT_EQ(findTncCommand(none), nullptr) << none;
}

TEST(TncCommands, EveryKindOfArgumentIsReadAndAnsweredAsATnc2Does) {
  struct Case {
    const char* command;
    const char* typed;
    const char* error;  // empty: taken
    const char* shown;  // the value afterwards
  };
  // The table below keeps only the pointer from c_str(), so this string has to be declared before
  // it and stay unchanged while the cases run.
  const std::string tooLong(121, 'x');
  // Where an error is expected, the last column is the untouched default, such as 128 for PACLEN
  // and 4 for MAXFRAME. Since $80 is 8 x 16 = 128, the same as the default, $FF giving 255 is the
  // case that proves hexadecimal is read. The switches are tried from their opposite state:
  // MONITOR starts ON and MCOM starts OFF. A lone "o" could begin either ON or OFF and is refused.
  const Case cases[] = {
      {"PACLEN", "100", "", "100"},
      {"PACLEN", "0", "", "0"},
      {"PACLEN", "$80", "", "128"},
      {"PACLEN", "$FF", "", "255"},
      {"PACLEN", "256", "?range", "128"},
      {"MAXFRAME", "0x7", "", "7"},
      {"PACLEN", "12x", "?bad parameter", "128"},
      {"PACLEN", "123456", "?bad parameter", "128"},
      {"MAXFRAME", "0", "?range", "4"},
      {"MONITOR", "off", "", "OFF"},
      {"MONITOR", "0", "", "OFF"},
      {"MONITOR", "N", "", "OFF"},
      {"MONITOR", "no", "", "OFF"},
      {"MONITOR", "$00", "", "OFF"},
      {"MONITOR", "maybe", "?bad parameter", "ON"},
      {"MCOM", "on", "", "ON"},
      {"MCOM", "yes", "", "ON"},
      {"MCOM", "Y", "", "ON"},
      {"MCOM", "1", "", "ON"},
      {"MCOM", "7", "", "ON"},  // any number but 0, as xastir's DIGI 7
      {"MCOM", "o", "?bad parameter", "OFF"},
      {"BEACON", "every 18", "", "EVERY 18"},
      {"BEACON", "A 3", "", "AFTER 3"},
      {"BEACON", "5", "", "EVERY 5"},
      {"BEACON", "every 251", "?range", "EVERY 0"},
      {"BEACON", "sometimes 3", "?bad parameter", "EVERY 0"},
      {"PACTIME", "E 4", "", "EVERY 4"},
      {"UNPROTO", "cq via ir0abc,ir0def-2", "", "CQ VIA IR0ABC,IR0DEF-2"},
      {"UNPROTO", "cq via d1 d2", "", "CQ VIA D1,D2"},
      {"UNPROTO", "cq v d1, d2 ,d3", "", "CQ VIA D1,D2,D3"},
      {"UNPROTO", "cq via d1 d2-16", "?VIA", "CQ"},
      {"UNPROTO", "cq via d1 d*2", "?VIA", "CQ"},
      {"UNPROTO", ", ,", "?bad parameter", "CQ"},
      {"UNPROTO", "beacon v wide1-1", "", "BEACON VIA WIDE1-1"},
      {"UNPROTO", "cq via", "?VIA", "CQ"},
      {"UNPROTO", "cq over ir0abc", "?VIA", "CQ"},
      {"UNPROTO", "cq v a,b,c,d,e,f,g,h,i", "?VIA", "CQ"},
      {"UNPROTO", "toolongcall", "?callsign TOOLONGCALL has 11 letters and digits, at most 6", "CQ"},
      {"MYCALL", "ik0abc-0", "", "IK0ABC"},
      {"MYCALL", "ik0abc-16", "?callsign IK0ABC-16 has an SSID that is not a number from 0 to 15", "NOCALL"},
      {"MYALIAS", "ir0nod", "", "IR0NOD"},
      {"MYALIAS", "%", "", ""},
      {"BTEXT", "NODUS a Roma", "", "NODUS a Roma"},
      {"BTEXT", "&", "", ""},
      {"BTEXT", tooLong.c_str(), "?too long", ""},
      {"COMMAND", "$04", "", "$04"},
      {"COMMAND", "0x1b", "", "$1B"},
      {"COMMAND", "5", "", "$05"},
      {"COMMAND", "$80", "?range", "$03"},
      {"COMMAND", "$zz", "?bad parameter", "$03"},
      {"CONMODE", "t", "", "TRANS"},
      {"CONMODE", "converse", "?bad parameter", "CONVERS"},
      {"CONMODE", "", "?bad parameter", "CONVERS"},
      {"LCALLS", "ik0abc, iw2xyz-3 ir0aaa", "", "IK0ABC,IW2XYZ-3,IR0AAA"},
      {"LCALLS", "a b c d e f g h i", "?too many", ""},
      {"LCALLS", "ik0abc-99", "?callsign IK0ABC-99 has an SSID that is not a number from 0 to 15", ""},
      {"LCALLS", "%", "", ""},
      {"MFILTER", "7,$0C 26", "", "$07,$0C,$1A"},
      {"MFILTER", "$80", "?range", ""},
      {"MFILTER", "1,2,3,4,5", "?too many", ""},
      {"MFILTER", "bell", "?bad parameter", ""},
      {"STREAMSW", "$7C", "", "$7C"},
  };
  for (const Case& c : cases) {
    // Fresh settings for each case, so no case depends on the one before and a refused argument
    // must leave the default standing.
    TncSettings s;
    const TncCommand* row = findTncCommand(c.command);
    ASSERT_NE(row, nullptr) << c.command;
    // setValue returns the error text, empty when the value was taken. It gets the argument alone,
    // without the command's name.
    EXPECT_EQ(setValue(*row, c.typed, s), c.error) << c.command << " " << c.typed;
    // Checked after errors too: a list that fails at its second or ninth entry must not leave the
    // first ones stored, as with "cq via d1 d2-16", which still shows CQ.
    EXPECT_EQ(valueText(*row, s), c.shown) << c.command << " " << c.typed;
  }
}

// The name fills eight columns and one space follows: PACLEN is six letters plus three spaces. A
// longer name is not cut, so EMAXFRAME with its nine letters pushes the value one column to the
// right.
TEST(TncCommands, AQueryPadsTheNameToAColumn) {
  TncSettings s;
  EXPECT_EQ(queryLine(*findTncCommand("PACL"), s), "PACLEN   128");
  EXPECT_EQ(queryLine(*findTncCommand("UN"), s), "UNPROTO  CQ");
  EXPECT_EQ(queryLine(*findTncCommand("EMAX"), s), "EMAXFRAME 32");
  EXPECT_EQ(queryLine(*findTncCommand("SE"), s), "SENDPAC  $0D");
}

// A setup file such as TNC-2 stations keep: every command of a TNC-2 that a
// parameter file holds, abbreviated or in full, in mixed case, values at
// their edges; each line with what DISPLAY then shows for it (empty for a
// command that sets nothing).
struct FileLine {
  const char* typed;
  const char* shown;
};
// Typed in this order into one TNC, so the lines after ECHO OFF are answered without an echo. The
// shown text has the form of the row, not of what was typed: SENDPAC 13 comes back as $0D and
// CANLINE 24 as $18, while NULLS $1E comes back as 30.
const FileLine kParameterFile[] = {
    {"MYcall IK0ABC-15", "MYCALL   IK0ABC-15"},
    {"mya IR0NOD", "MYALIAS  IR0NOD"},
    {"U CQ VIA IR0DIG IR0RPT-7", "UNPROTO  CQ VIA IR0DIG,IR0RPT-7"},
    {"BT NODUS, Roma JN61", "BTEXT    NODUS, Roma JN61"},
    {"B E 180", "BEACON   EVERY 180"},
    {"Id", ""},
    {"HID off", "HID      OFF"},
    {"ct Welcome to IK0ABC's BBS", "CTEXT    Welcome to IK0ABC's BBS"},
    {"CMS Y", "CMSG     ON"},
    {"CMSGDISC 0", "CMSGDISC OFF"},
    {"CONO YES", "CONOK    ON"},
    {"Users 1", "USERS    1"},
    {"DIGI 7", "DIGIPEAT ON"},
    {"conm t", "CONMODE  TRANS"},
    {"NEWMODE ON", "NEWMODE  ON"},
    {"NO N", "NOMODE   OFF"},
    {"P 0", "PACLEN   0"},
    {"MAXframe 7", "MAXFRAME 7"},
    {"fr 15", "FRACK    15"},
    {"RETRY 0", "RETRY    0"},
    {"RES 250", "RESPTIME 250"},
    {"CH 60", "CHECK    60"},
    {"M 1", "MONITOR  ON"},
    {"MA NO", "MALL     OFF"},
    {"MC ON", "MCON     ON"},
    {"MRP ON", "MRPT     ON"},
    {"mcom 1", "MCOM     ON"},
    {"MS ON", "MSTAMP   ON"},
    {"CONS ON", "CONSTAMP ON"},
    {"HE OFF", "HEADERLN OFF"},
    {"DAYU OFF", "DAYUSA   OFF"},
    {"TX 120", "TXDELAY  120"},
    {"PE 255", "PERSIST  255"},
    {"PP ON", "PPERSIST ON"},
    {"SL 12", "SLOTTIME 12"},
    {"DW 0", "DWAIT    0"},
    {"AXD 180", "AXDELAY  180"},
    {"AXH 0", "AXHANG   0"},
    {"PACT A 5", "PACTIME  AFTER 5"},
    {"CP OFF", "CPACTIME OFF"},
    {"CMD 2", "CMDTIME  2"},
    {"COM $03", "COMMAND  $03"},
    {"SE 13", "SENDPAC  $0D"},
    {"CR ON", "CR       ON"},
    {"E OFF", "ECHO     OFF"},
    {"8 ON", "8BITCONV ON"},
    {"BK OFF", "BKONDEL  OFF"},
    {"DEL $7F", "DELETE   $7F"},
    {"CANL 24", "CANLINE  $18"},
    {"CANP $19", "CANPAC   $19"},
    {"RED $12", "REDISPLA $12"},
    {"PAS $16", "PASS     $16"},
    {"STAR $11", "START    $11"},
    {"STO $13", "STOP     $13"},
    {"XF OFF", "XFLOW    OFF"},
    {"XOF $13", "XOFF     $13"},
    {"XON $11", "XON      $11"},
    {"F OFF", "FLOW     OFF"},
    {"AU OFF", "AUTOLF   OFF"},
    {"LF OFF", "LFADD    OFF"},
    {"lfi on", "LFIGNORE ON"},
    {"NUC OFF", "NUCR     OFF"},
    {"NUL OFF", "NULF     OFF"},
    {"NULLS $1E", "NULLS    30"},
    {"MHC", ""},
    {"emax 16", "EMAXFRAME 16"},
    {"AC OFF", "ACKPRIOR OFF"},
    {"AWLEN 8", "AWLEN    8"},
    {"AX25 ON", "AX25L2V2 ON"},
    {"BU ON", "BUDLIST  ON"},
    {"LC IK0XYZ,IW2ABC-1", "LCALLS   IK0XYZ,IW2ABC-1"},
    {"LCO OFF", "LCOK     OFF"},
    {"LCSTREAM off", "LCSTREAM OFF"},
    {"MF $07,12", "MFILTER  $07,$0C"},
    {"CALIBRA", ""},
    {"CALS 100", "CALSET   100"},
    {"CLKADJ 10", "CLKADJ   10"},
    {"CONP OFF", "CONPERM  OFF"},
    {"ES ON", "ESCAPE   ON"},
    {"FU OFF", "FULLDUP  OFF"},
    {"HB 9600", "HBAUD    9600"},
    {"KISS OFF", "KISS     OFF"},
    {"PAR 0", "PARITY   0"},
    {"PASSA OFF", "PASSALL  OFF"},
    {"PIDCHECK on", "PIDCHECK ON"},
    {"RECO", ""},
    {"RX OFF", "RXBLOCK  OFF"},
    {"SCR 0", "SCREENLN 0"},
    {"TRAC OFF", "TRACE    OFF"},
    {"TRFLOW OFF", "TRFLOW   OFF"},
    {"TRI 3", "TRIES    3"},
    {"TXF OFF", "TXFLOW   OFF"},
    {"TXU ON", "TXUIFRAM ON"},
    {"XM ON", "XMITOK   ON"},
    {"STREAMC ON", "STREAMCA ON"},
    {"STREAMDB OFF", "STREAMDB OFF"},
    {"STREAMS $7C", "STREAMSW $7C"},
    {"DA 2612260800", ""},
    {"MH", ""},
    {"ST", ""},
    {"CS", ""},
    {"DISP H", ""},
};

// Three TNCs use the same file in turn: the first takes the settings, the second must start with
// them and is then reset, the third must start with the defaults. A fourth adds a setting from the
// command line.
TEST(TncMemory, AParameterFileIsTakenWholeShownByDisplayAndItsGroupKeptAcrossARestartAndUndoneByReset) {
  const fs::path folder = makeTempFolder("tnc-memory");
  const fs::path file = tncStateFile(folder, "kiss://127.0.0.1:8001");
  std::string defaults;
  std::set<std::string> typedRows;
  {
    MemoryHarness h(file);
    h.drain();
    // Taken before the first line is typed; the displays after RESET are compared with this text
    // as a whole.
    defaults = h.display();
    for (const FileLine& line : kParameterFile) {
      const std::string answer = h.type(line.typed);
      EXPECT_EQ(answer.find("EH?"), std::string::npos) << line.typed << ": " << answer;
      EXPECT_EQ(answer.find("\r?"), std::string::npos) << line.typed << ": " << answer;
      const std::string typed = line.typed;
      // The first word alone is looked up, as typed, to learn which row the line belongs to. Lines
      // without a space work too: find gives npos and substr then takes the whole string.
      const TncCommand* row = findTncCommand(typed.substr(0, typed.find(' ')));
      ASSERT_NE(row, nullptr) << line.typed;
      typedRows.insert(commandName(*row));
      if (!*line.shown) continue;
      // Shown back by DISPLAY and by DISPLAY of its group.
      const std::string group(1, row->group);
      // The carriage returns on both sides make this a match of a whole line, so "PACLEN   12"
      // would not pass for "PACLEN   128". The one put in front lets the first line of the display
      // match as well.
      EXPECT_NE(("\r" + h.display()).find("\r" + std::string(line.shown) + "\r"), std::string::npos)
          << line.shown;
      EXPECT_NE(("\r" + h.type("disp " + group)).find("\r" + std::string(line.shown) + "\r"),
                std::string::npos)
          << line.shown << " in DISPLAY " << group;
    }
    // Every command a parameter file may hold: all but those that change the
    // mode or the link, or end the TNC's state.
    const std::set<std::string> notInAFile = {"CONNECT", "DISCONNE", "CONVERSE", "K",   "TRANS",
                                              "RESET",   "RESTART",  "?",        "HELP"};
    // A new command in the table fails here until it gets a line in kParameterFile or a place in
    // notInAFile. Counters are exempt, though DISPLAY still has to show them below.
    for (const TncCommand& c : tncCommands()) {
      if (c.kind != ArgKind::counter && !notInAFile.count(commandName(c))) {
        EXPECT_TRUE(typedRows.count(commandName(c))) << commandName(c) << " is not in the file";
      }
    }
    const std::string shown = "\r" + h.display();
    // Every parameter of the table, once, by the TNC-2's groups.
    size_t rows = 0;
    for (const TncCommand& c : tncCommands())
      if (c.kind != ArgKind::action) {
        ++rows;
        EXPECT_NE(shown.find("\r" + commandName(c) + " "), std::string::npos) << commandName(c);
      }
    // Each row ends in one carriage return and one was put in front, hence rows + 1. Together with
    // the search for each name, this rules out repeated rows and stray lines.
    EXPECT_EQ(size_t(std::count(shown.begin(), shown.end(), '\r')), rows + 1);
    // ECHO OFF from the file on: the answers come without the line typed.
    const std::string monitorGroup = h.type("disp m");
    // Position 0 holds only because ECHO is off by now; otherwise the echoed "disp m" would come
    // first.
    EXPECT_EQ(monitorGroup.find("BUDLIST  ON\r"), 0u) << monitorGroup;
    EXPECT_NE(monitorGroup.find("\rMONITOR  ON\rMALL     OFF\r"), std::string::npos) << monitorGroup;
    EXPECT_EQ(monitorGroup.find("PACLEN"), std::string::npos) << monitorGroup;
    EXPECT_EQ(h.type("disp q"), "?bad parameter\rcmd:");
    // Asked while the first TNC still exists, so the memory must be written as settings change and
    // not only when the TNC is destroyed.
    ASSERT_TRUE(fs::exists(file));
  }
  {
    MemoryHarness again(file);
    const std::string banner = again.drain();
    // A memory the TNC wrote itself must read back without a note about dropped lines.
    EXPECT_EQ(banner.find("TNC memory"), std::string::npos) << banner;
    const std::string kept = "\r" + again.display();
    for (const FileLine& line : kParameterFile) {
      if (*line.shown) {
        EXPECT_NE(kept.find("\r" + std::string(line.shown) + "\r"), std::string::npos) << line.shown;
      }
    }
    EXPECT_NE(again.type("reset").find("TNC-2 simulated"), std::string::npos);  // signs on anew
    EXPECT_EQ(again.display(), defaults);
  }
  MemoryHarness afterReset(file);
  afterReset.drain();
  // RESET has to reach the file too. If it cleared only the running settings, this start would
  // bring the old ones back.
  EXPECT_EQ(afterReset.display(), defaults);
  // The command line's call is the TNC's from the start, and after RESET.
  MemoryHarness withCall(file, {"MYCALL IW2XYZ"});
  withCall.drain();
  // The echoed "my" in front shows that RESET also brought ECHO back ON.
  EXPECT_EQ(withCall.type("my"), "my\rMYCALL   IW2XYZ\rcmd:");
  withCall.type("reset");
  // A setting from the command line belongs to what RESET returns to, so the call is IW2XYZ again
  // and not NOCALL.
  EXPECT_EQ(withCall.type("my"), "my\rMYCALL   IW2XYZ\rcmd:");
  fs::remove_all(folder);
}

TEST(TncMemory, ADamagedMemoryGivesDefaultsForWhatIsBadAndOneNote) {
  const fs::path folder = makeTempFolder("tnc-memory");
  const fs::path file = tncStateFile(folder, "");
  struct Case {
    const char* what;
    std::string content;
    const char* note;  // in the sign-on; empty: none
    const char *paclen, *frack;
  };
  // Damage is handled line by line: a bad line costs its own value and the good ones around it
  // still count, even after a line of a megabyte, whose text the note leaves out. A command that
  // is an action, such as CONNECT, is refused and not carried out. The binary case gives its
  // length of 5 because the string would otherwise end at its first zero byte; its empty second
  // line is not counted as dropped.
  const Case cases[] = {
      {"good", "PACLEN 64\nFRACK 7\n", "", "64", "7"},
      {"a bad value", "PACLEN 999\nFRACK 7\n", "1 line dropped (line 1 \"PACLEN 999\" ?range)", "128", "7"},
      {"no command", "PACLEN 64\nGARBLE\x01\xff\nFRACK 7\n", "line 2", "64", "7"},
      {"an action", "PACLEN 64\nCONNECT IK0XYZ\n", "EH?", "64", "3"},
      {"binary junk", std::string("\x00\x01\x02\n\n", 5), "1 line dropped", "128", "3"},
      {"empty", "", "", "128", "3"},
      {"one line of a megabyte", "PACLEN 64\nBTEXT " + std::string(1 << 20, 'x') + "\nFRACK 7\n",
       "1 line dropped (line 2 \"\" ?too long)", "64", "7"},
  };
  for (const Case& c : cases) {
    {
      // Truncates, so nothing of the previous case or of what its TNC stored remains in the file.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    MemoryHarness h(file);
    const std::string banner = h.drain();
    if (*c.note) {
      EXPECT_NE(banner.find(c.note), std::string::npos) << c.what << ": " << banner;
      EXPECT_EQ(banner.find("*** TNC memory"), 0u) << c.what << ": " << banner;
      EXPECT_EQ(std::count(banner.begin(), banner.end(), '\r'), 2) << c.what << ": one note line, the banner";
    } else {
      EXPECT_EQ(banner.find("TNC memory"), std::string::npos) << c.what << ": " << banner;
    }
    EXPECT_EQ(h.type("pacl"), std::string("pacl\rPACLEN   ") + c.paclen + "\rcmd:") << c.what;
    EXPECT_EQ(h.type("fr"), std::string("fr\rFRACK    ") + c.frack + "\rcmd:") << c.what;
  }
  // A memory that is a folder cannot be read: defaults and a note.
  fs::remove(file);
  fs::create_directories(file);
  MemoryHarness h(file);
  EXPECT_NE(h.drain().find("*** TNC memory"), std::string::npos);
  // The note follows the answer: a program waiting for "was" reads it first.
  EXPECT_EQ(h.type("pacl 64"),
            "pacl 64\rPACLEN was 128\rcmd:\r*** TNC memory " + file.string() +
                " not written: " + std::make_error_code(std::errc::is_a_directory).message() + "\r");
  fs::remove_all(folder);
}

// Memory holds differences only, so what gets written depends on the defaults it is compared with.
TEST(TncMemory, EachTncStartsWithItsOwnDefaultsAndRemembersWhatDiffersFromThem) {
  // A TNC-2's, for nodus-tnc; NODUS's own TNC differs in a few.
  const TncSettings tnc2;
  EXPECT_TRUE(tnc2.monitor);
  EXPECT_FALSE(tnc2.newmode);
  EXPECT_EQ(tnc2.paclen.value, 128);
  const TncSettings nodus = nodusTncDefaults();
  // With one argument the comparison is with a plain TNC-2; with a second, as below, it is with
  // those settings. The same six commands come out both times, with the values of the first
  // argument.
  EXPECT_EQ(memoryLines(nodus), (std::vector<std::string>{"8BITCONV ON", "AUTOLF OFF", "MONITOR OFF",
                                                          "NEWMODE ON", "PACLEN 0", "XFLOW OFF"}));
  // A PACLEN of 0 stands for the largest packet, 256 bytes, so code that sizes packets needs
  // effective() and not value.
  EXPECT_EQ(nodus.paclen.effective(), 256);
  EXPECT_EQ(memoryLines(tnc2, nodus), (std::vector<std::string>{"8BITCONV OFF", "AUTOLF ON", "MONITOR ON",
                                                                "NEWMODE OFF", "PACLEN 128", "XFLOW ON"}));
  // NODUS's own TNC keeps a PACLEN of the memory's, and a MONITOR ON typed.
  const fs::path folder = makeTempFolder("tnc-memory");
  const fs::path file = tncStateFile(folder, "");
  // The caller declares the clock before the TNC, so the clock is destroyed last. The settings
  // given here are this TNC's defaults, and the memory is read on top of them.
  auto start = [&](TestClock& clock) {
    TncOptions o;
    o.pacing = false;
    o.settings = nodus;
    o.memory = file;
    auto tnc = std::make_unique<SoftwareTnc>(clock, std::make_unique<SimRadio>(), o);
    tnc->open(kSettings);
    return tnc;
  };
  // Nothing moves the clock between write and read, so the whole answer must be waiting when write
  // returns; pacing is off for that. An empty line is used first to clear away the sign-on.
  auto type = [](SoftwareTnc& tnc, const std::string& line) {
    EXPECT_TRUE(tnc.write(line + "\r"));
    std::string out;
    while (tnc.bytesWaiting() > 0) out += char(tnc.readByte());
    return out;
  };
  {
    TestClock clock;
    auto tnc = start(clock);
    type(*tnc, "");
    // 128 is a plain TNC-2's default but not this TNC's, whose default is 0. Compared with the
    // wrong defaults it would look unchanged, would not be stored, and the restart below would
    // show 0.
    EXPECT_EQ(type(*tnc, "pacl 128"), "pacl 128\rPACLEN was 0\rcmd:");
    EXPECT_EQ(type(*tnc, "mon on"), "mon on\rMONITOR was OFF\rcmd:");
  }
  TestClock clock;
  auto again = start(clock);
  type(*again, "");
  EXPECT_EQ(type(*again, "pacl"), "pacl\rPACLEN   128\rcmd:");
  EXPECT_EQ(type(*again, "mon"), "mon\rMONITOR  ON\rcmd:");
  // Never typed and so not in the memory: it comes from the defaults given in the options.
  EXPECT_EQ(type(*again, "newmode"), "newmode\rNEWMODE  ON\rcmd:");
  type(*again, "reset");
  EXPECT_EQ(type(*again, "pacl"), "pacl\rPACLEN   0\rcmd:");
  fs::remove_all(folder);
}

TEST(TncMemory, EachTncHasAFileOfItsOwnUnderTheStateFolder) {
  EXPECT_EQ(tncKey(""), "simulated");
  EXPECT_EQ(tncKey("agw://127.0.0.1:8000/1"), "agw___127.0.0.1_8000_1");
  EXPECT_EQ(tncKey("kiss:/dev/ttyUSB0"), "kiss__dev_ttyUSB0");
  EXPECT_NE(tncKey("kiss:/dev/ttyUSB0"), tncKey("kiss:/dev/ttyUSB1"));
  EXPECT_EQ(tncStateFile("/s/nodus", "").string(), "/s/nodus/simulated.tnc");
  EXPECT_TRUE(tncStateFile("", "x").empty());
  const char* state = std::getenv("XDG_STATE_HOME");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv. The
  // checks are EXPECT and not ASSERT, so a failure still reaches the line that restores the
  // variable.
  const std::string saved = state ? state : "";
  setenv("XDG_STATE_HOME", "/tmp/xdg-state", 1);
  EXPECT_EQ(tncStateFolder().string(), "/tmp/xdg-state/nodus");
  unsetenv("XDG_STATE_HOME");
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(tncStateFolder().string(), std::string(home) + "/.local/state/nodus");
  }
  // If the variable was not set before, the unsetenv above has already left things as they were.
  if (state) setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

TEST(TncHelp, TheListNamesEveryCommandAndEachRowSaysWhereItApplies) {
  TestClock clock;
  TncOptions o;
  o.settings = nodusTncDefaults();
  o.pacing = false;
  SoftwareTnc tnc(clock, std::make_unique<SimRadio>(), o);
  tnc.open(kSettings);
  ASSERT_TRUE(tnc.write("?\r"));
  std::string out;
  while (tnc.bytesWaiting() > 0) out += char(tnc.readByte());
  std::set<std::string> listed;
  std::istringstream lines(out);
  // The TNC ends its lines with a carriage return, so that is the separator here. Names are
  // compared as whole words in the table's own spelling, capitals included, which is how the user
  // learns the abbreviations.
  for (std::string line; std::getline(lines, line, '\r');) {
    EXPECT_LE(line.size(), 80u) << line;
    std::istringstream words(line);
    for (std::string w; words >> w;) listed.insert(w);
  }
  for (const TncCommand& c : tncCommands()) EXPECT_TRUE(listed.count(std::string(c.name))) << c.name;
  EXPECT_TRUE(listed.count("BBS"));  // the simulated radio's own
  // The line gives the name, the argument, the default in brackets and the meaning. It depends on
  // the side asked about: the same FRACK reads differently for KISS and for AGWPE.
  EXPECT_EQ(helpLine(*findTncCommand("FRACK"), kKissSide),
            "FRack 1-15 s [3]: T1 before a round trip is measured (x 2 digis + 1)");
  EXPECT_NE(helpLine(*findTncCommand("FRACK"), kAgwSide).find("direwolf.conf"), std::string::npos);
  EXPECT_NE(helpLine(*findTncCommand("FLOW"), kAgwSide).find("no effect here"), std::string::npos);
  EXPECT_NE(helpLine(*findTncCommand("CALIBRA"), kKissSide).find("no effect here"), std::string::npos);
  EXPECT_EQ(helpLine(*findTncCommand("UNPROTO"), kAgwSide).find("kept"), std::string::npos);
}

// A file that cannot be opened gives an empty string, so the searches in it fail and the test
// reports it.
std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Spells out the bit mask of a row for the README's last column. The two special values are tested
// first; the rest are joined in a fixed order, so AGWPE and KISS together give "AGWPE, KISS".
// Changing a word here means changing the README.
std::string whereItApplies(unsigned sides) {
  if (sides == kEverySide) return "all";
  if (sides == 0) return "kept only";
  std::string out;
  if (sides & kSimSide) out += "simulated";
  if (sides & kAgwSide) out += std::string(out.empty() ? "" : ", ") + "AGWPE";
  if (sides & kKissSide) out += std::string(out.empty() ? "" : ", ") + "KISS";
  return out;
}

TEST(TncHelp, TheReadmeCarriesTheParametersAsTheTableHasThemAndTheManualNamesEveryCommand) {
  // The README is looked for one folder up. The path must not end in a slash, since parent_path()
  // would then only drop the slash.
  const fs::path doc = NODUS_DOC_DIR;
  std::string table = "| Parameter | Argument | Default | Takes effect on |\n|---|---|---|---|\n";
  for (const TncCommand& c : tncCommands()) {
    if (c.kind == ArgKind::action || c.kind == ArgKind::counter) continue;
    std::string argument;
    // A bare bar would end the cell in a Markdown table, so A|B is written A\|B. The manual below
    // takes the syntax as it is.
    for (char ch : argumentSyntax(c)) argument += ch == '|' ? std::string("\\|") : std::string(1, ch);
    table += "| " + std::string(c.name) + " | " + argument + " | " +
             (c.byDefault.empty() ? std::string("(empty)") : std::string(c.byDefault)) + " | " +
             whereItApplies(c.sides) + " |\n";
  }
  const std::string readme = fileText(doc.parent_path() / "README.md");
  // The table is searched for as one block, so order, spacing and every default have to agree.
  // After a change to the commands, the text printed by the failure can be pasted into the README.
  EXPECT_NE(readme.find(table), std::string::npos) << "README.md should hold, as the table has it:\n"
                                                   << table;
  const std::string manual = fileText(doc / "nodus.1.in");
  for (const TncCommand& c : tncCommands()) {
    // Covers the actions and counters too, which the table above leaves out; for them the name
    // alone is enough.
    EXPECT_NE(readme.find(std::string(c.name)), std::string::npos) << c.name << " in README.md";
    EXPECT_NE(manual.find(std::string(c.name)), std::string::npos) << c.name << " in nodus.1.in";
    if (c.kind != ArgKind::action && c.kind != ArgKind::counter) {
      EXPECT_NE(manual.find(".BR " + std::string(c.name) + " \" " + argumentSyntax(c) + "\""),
                std::string::npos)
          << c.name << " in nodus.1.in";
    }
  }
}

}  // namespace
}  // namespace nodus::test
