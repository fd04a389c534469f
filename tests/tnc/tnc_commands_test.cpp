// The TNC-2's command table and what is made of it: abbreviations, every kind
// of argument with its answers, a TNC-2 parameter file at "cmd:", DISPLAY,
// RESET, the memory across a restart and a damaged memory, the help, and the
// documentation that lists the commands.
#include "tnc/tnc_commands.h"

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
#include "tnc/sim_radio.h"
#include "tnc/software_tnc.h"
#include "tnc/tnc_memory.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

// Opening string for the one test here that drives SoftwareTnc directly; the memory tests go
// through MemoryHarness instead.
const std::string kSettings = "com1:9600,n,8,1,cs2500,cd0,ds0,rb10000,tb10000";

// Walks each row of the table through findTncCommand, so a new row that clashes with an older
// abbreviation fails here under its own name. The two lookups at the end cover text that belongs
// to no row.
TEST(TncCommands, EveryAbbreviationFromTheCapitalsOnNamesItsOwnRow) {
  std::set<std::string> names;
  for (const TncCommand& c : tncCommands()) {
    const std::string name = commandName(c);
    // insert() reports false for a name already in the set, which catches two rows with one name.
    EXPECT_TRUE(names.insert(name).second) << name << " twice";
    // Length of the shortest form allowed: the characters before the first lower-case letter, so
    // digits count as well. "FRack" gives 2, and a name without lower-case letters gives its full
    // length, so only the whole word is tried.
    size_t capitals = 0;
    while (capitals < c.name.size() && !(c.name[capitals] >= 'a' && c.name[capitals] <= 'z')) ++capitals;
    // The end is inclusive so that the full name is tried too. For "FRack" the lengths 2 to 5 give
    // FR, FRA, FRAC and FRACK, each also spelled as the table has it (FRa, FRac), which shows that
    // case does not matter.
    for (size_t n = capitals; n <= name.size(); ++n) {
      for (const std::string& typed : {name.substr(0, n), std::string(c.name.substr(0, n))}) {
        const TncCommand* found = findTncCommand(typed);
        ASSERT_NE(found, nullptr) << typed;
        EXPECT_EQ(commandName(*found), name) << typed;
      }
    }
    // One letter short of the capitals is not this command.
    if (capitals > 1) {
      // The shorter text may find nothing or may belong to another row; both are right. Only
      // getting this same row back would mean that the capitals do not mark the true minimum.
      const TncCommand* shorter = findTncCommand(name.substr(0, capitals - 1));
      if (shorter) {
        EXPECT_NE(commandName(*shorter), name);
      }
    }
    // Parameters need a group other than 0, by which DISPLAY picks them, and a help text. Actions
    // hold no value to show and are excused from both.
    if (c.kind != ArgKind::action) {
      EXPECT_NE(c.group, 0) << name;
      EXPECT_FALSE(c.help.empty()) << name;
    }
  }
  EXPECT_EQ(findTncCommand("XYZZY"), nullptr);
  // An empty word is the start of every name, so a plain prefix match would return some row for
  // it; it has to give null.
  EXPECT_EQ(findTncCommand(""), nullptr);
}

// Each case sets one value on fresh settings, then checks both the answer and the value left
// behind. For a refused argument the last column is therefore the default, which shows that a bad
// argument changes nothing.
TEST(TncCommands, EveryKindOfArgumentIsReadAndAnsweredAsATnc2Does) {
  struct Case {
    const char* command;
    const char* typed;
    const char* error;  // empty: taken
    const char* shown;  // the value afterwards
  };
  // Kept in a named variable because the table below stores only its c_str() pointer; the string
  // has to live as long as the cases are used.
  const std::string tooLong(121, 'x');
  // Some rows are less plain than they look. PACLEN 0 is taken and shown as 256, while 257 is out
  // of range. 123456 is a bad parameter and not a range error. COMMAND reads "$04" and "0x1b" as
  // hexadecimal and "5" as decimal, but is always shown as "$" and two digits. "%" and "&" empty a
  // text. CONMODE takes "t" for TRANS, yet refuses "converse", which runs past the full word
  // CONVERS.
  const Case cases[] = {
      {"PACLEN", "100", "", "100"},
      {"PACLEN", "0", "", "256"},
      {"PACLEN", "257", "?range", "128"},
      {"PACLEN", "12x", "?bad parameter", "128"},
      {"PACLEN", "123456", "?bad parameter", "128"},
      {"MAXFRAME", "0", "?range", "4"},
      {"MONITOR", "on", "", "ON"},
      {"MONITOR", "yes", "", "ON"},
      {"MONITOR", "maybe", "?bad parameter", "OFF"},
      {"BEACON", "every 18", "", "EVERY 18"},
      {"BEACON", "A 3", "", "AFTER 3"},
      {"BEACON", "5", "", "EVERY 5"},
      {"BEACON", "every 251", "?range", "EVERY 0"},
      {"BEACON", "sometimes 3", "?bad parameter", "EVERY 0"},
      {"PACTIME", "E 4", "", "EVERY 4"},
      {"UNPROTO", "cq via ir0abc,ir0def-2", "", "CQ VIA IR0ABC,IR0DEF-2"},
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
  };
  for (const Case& c : cases) {
    // New for every case: a value taken by one row would otherwise show up as the supposed default
    // of a later one.
    TncSettings s;
    const TncCommand* row = findTncCommand(c.command);
    ASSERT_NE(row, nullptr) << c.command;
    EXPECT_EQ(setValue(*row, c.typed, s), c.error) << c.command << " " << c.typed;
    // Checked after refusals too: PACLEN 257 answers ?range and must still read 128.
    EXPECT_EQ(valueText(*row, s), c.shown) << c.command << " " << c.typed;
  }
}

// Names are filled to eight characters and one space follows, so values start in the tenth column:
// PACLEN gets three spaces, UNPROTO two. EMAXFRAME has nine letters and overflows the column, but
// still keeps its one space.
TEST(TncCommands, AQueryPadsTheNameToAColumn) {
  TncSettings s;
  EXPECT_EQ(queryLine(*findTncCommand("PACL"), s), "PACLEN   128");
  EXPECT_EQ(queryLine(*findTncCommand("UN"), s), "UNPROTO  CQ");
  EXPECT_EQ(queryLine(*findTncCommand("EMAX"), s), "EMAXFRAME 32");
  EXPECT_EQ(queryLine(*findTncCommand("SE"), s), "SENDPAC  $0D");
}

// A setup file such as TNC-2 stations keep: abbreviated and in full, in
// mixed case, with the terminal settings a TNC-2 has.
const char* const kParameterFile[] = {
    "MYcall IK0ABC-1",
    "myalias IR0NOD",
    "UNproto CQ VIA IR0DIG",
    "BT NODUS, Roma JN61",
    "BEACON EVERY 180",
    "Id",
    "HID OFF",
    "ctext Benvenuto al BBS di IK0ABC",
    "CMSG ON",
    "CMSGDISC off",
    "CONOK ON",
    "Users 1",
    "DIGIPEAT OFF",
    "conmode trans",
    "NEWMODE ON",
    "NOMODE OFF",
    "PACLEN 200",
    "MAXframe 7",
    "frack 5",
    "RETRY 8",
    "RESPTIME 12",
    "CHECK 60",
    "MONITOR ON",
    "MALL OFF",
    "MCON ON",
    "MRPT ON",
    "mcom on",
    "MSTAMP ON",
    "CONSTAMP ON",
    "HEADERLN OFF",
    "DAYUSA OFF",
    "TXDELAY 40",
    "PERSIST 80",
    "PPERSIST ON",
    "SLOTTIME 12",
    "DWAIT 0",
    "AXDELAY 0",
    "AXHANG 0",
    "PACTIME AFTER 5",
    "CPACTIME OFF",
    "CMDTIME 2",
    "COMMAND $03",
    "SENDPAC $0D",
    "CR ON",
    "ECHO OFF",
    "FLOW OFF",
    "AUTOLF OFF",
    "LFADD OFF",
    "NUCR OFF",
    "NULF OFF",
    "NULLS 0",
    "MHC",
    "emax 16",
};

// What DISPLAY shows for the file above, line by line.
const char* const kAfterTheFile[] = {
    "MYCALL   IK0ABC-1",
    "MYALIAS  IR0NOD",
    "UNPROTO  CQ VIA IR0DIG",
    "BTEXT    NODUS, Roma JN61",
    "BEACON   EVERY 180",
    "CTEXT    Benvenuto al BBS di IK0ABC",
    "CMSG     ON",
    "DIGIPEAT OFF",
    "CONMODE  TRANS",
    "PACLEN   200",
    "MAXFRAME 7",
    "FRACK    5",
    "RETRY    8",
    "RESPTIME 12",
    "CHECK    60",
    "MONITOR  ON",
    "MALL     OFF",
    "MCON     ON",
    "MCOM     ON",
    "MSTAMP   ON",
    "CONSTAMP ON",
    "DAYUSA   OFF",
    "TXDELAY  40",
    "PERSIST  80",
    "SLOTTIME 12",
    "DWAIT    0",
    "AXHANG   0",
    "PACTIME  AFTER 5",
    "CMDTIME  2",
    "ECHO     OFF",
    "FLOW     OFF",
    "AUTOLF   OFF",
    "EMAXFRAME 16",
};

// Four harnesses use one file. The first takes the parameter file, the second must start with its
// values and then resets, the third must find the defaults on disk, and the fourth adds a call
// from the command line.
TEST(TncMemory, AParameterFileIsTakenWholeShownByDisplayKeptAcrossARestartAndUndoneByReset) {
  const fs::path folder = makeTempFolder("tnc-memory");
  const fs::path file = tncStateFile(folder, "kiss://127.0.0.1:8001");
  std::string defaults;
  {
    // The block ends the first TNC before the next one starts. Its end writes the last changes and
    // frees the memory; while it lived, a second TNC would sign on with the "in use" note that is
    // ruled out below.
    MemoryHarness h(file);
    // Takes the sign-on out of the way, so that what follows holds only answers to what is typed.
    h.drain();
    // Taken before anything is typed; both checks after RESET compare with this text.
    defaults = h.display();
    for (const char* line : kParameterFile) {
      const std::string answer = h.type(line);
      EXPECT_EQ(answer.find("EH?"), std::string::npos) << line << ": " << answer;
      // An error answer is a line that begins with "?", so the return before it is part of the
      // search. A question mark inside a text would not count.
      EXPECT_EQ(answer.find("\r?"), std::string::npos) << line << ": " << answer;
    }
    // The return put in front gives the first line the same borders as the others, so whole lines
    // can be searched for and "PACLEN 200" cannot match part of a longer value.
    const std::string shown = "\r" + h.display();
    for (const char* line : kAfterTheFile)
      EXPECT_NE(shown.find(std::string("\r") + line + "\r"), std::string::npos) << line << " in\n" << shown;
    // Every parameter of the table, once, by the TNC-2's groups.
    size_t parameters = 0;
    for (const TncCommand& c : tncCommands())
      if (c.kind != ArgKind::action) {
        ++parameters;
        EXPECT_NE(shown.find("\r" + commandName(c) + " "), std::string::npos) << commandName(c);
      }
    // One return ends each parameter's line and one more was put in front. As every name was found
    // at least once above, this total leaves no room for a name shown twice or a line that is no
    // parameter.
    EXPECT_EQ(size_t(std::count(shown.begin(), shown.end(), '\r')), parameters + 1);
    // A group letter limits the list; the answer must begin with the monitor group, and a letter
    // without a group is refused.
    EXPECT_EQ(h.type("disp m").find("disp m\rMONITOR  ON\rMALL     OFF\r"), 0u);
    EXPECT_EQ(h.type("disp q"), "disp q\r?bad parameter\rcmd:");
    // Checked while the TNC still runs: the file is there before the write at its end.
    ASSERT_TRUE(fs::exists(file));
  }
  std::string kept;
  {
    MemoryHarness again(file);
    const std::string banner = again.drain();
    EXPECT_EQ(banner.find("TNC memory"), std::string::npos) << banner;
    kept = again.display();
    for (const char* line : kAfterTheFile) EXPECT_NE(kept.find(line), std::string::npos) << line;
    EXPECT_NE(again.type("reset").find("TNC-2 simulato"), std::string::npos);  // signs on anew
    // RESET has to undo the values loaded from the file as well as those typed, so the text must
    // equal that of a TNC that never had a file.
    EXPECT_EQ(again.display(), defaults);
  }
  // A further start on the same file shows that RESET reached the disk and not only the running
  // TNC.
  MemoryHarness afterReset(file);
  afterReset.drain();
  EXPECT_EQ(afterReset.display(), defaults);
  // The command line's call is the TNC's from the start, and after RESET.
  MemoryHarness withCall(file, {"MYCALL IW2XYZ"});
  // afterReset is still alive and holds the memory, so withCall signs on with the "in use" note,
  // dropped here, and keeps its changes to itself.
  withCall.drain();
  EXPECT_EQ(withCall.type("my"), "my\rMYCALL   IW2XYZ\rcmd:");
  withCall.type("reset");
  // The call given at the start outlives RESET: the TNC goes back to IW2XYZ and not to the NOCALL
  // of plain defaults.
  EXPECT_EQ(withCall.type("my"), "my\rMYCALL   IW2XYZ\rcmd:");
  fs::remove_all(folder);
}

// Each case writes raw bytes as the memory, starts a TNC on them and asks for two values. PACLEN
// and FRACK stand on different lines, so one bad line can be seen to cost only itself.
TEST(TncMemory, ADamagedMemoryGivesDefaultsForWhatIsBadAndOneNote) {
  const fs::path folder = makeTempFolder("tnc-memory");
  const fs::path file = tncStateFile(folder, "");
  struct Case {
    const char* what;
    std::string content;
    const char* note;  // in the sign-on; empty: none
    const char *paclen, *frack;
  };
  // An action such as CONNECT is answered EH? and not carried out. The junk case gives its length,
  // 5, because its first byte is NUL and a plain literal would end there; its blank second line is
  // not counted as dropped. The megabyte line is quoted as "" in the note, and the lines on both
  // sides of it still count.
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
      // Binary mode keeps the bytes as given and trunc clears the case before. The inner block
      // closes the stream, so everything is on disk before the TNC reads it.
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out << c.content;
    }
    MemoryHarness h(file);
    const std::string banner = h.drain();
    if (*c.note) {
      EXPECT_NE(banner.find(c.note), std::string::npos) << c.what << ": " << banner;
      // The note comes ahead of the banner, at the very start. The two returns counted next are
      // the end of the note and the end of the banner, so several faults may not bring several
      // notes.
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
  // A folder in the file's place makes both the reading at the start and the later writing fail.
  fs::create_directories(file);
  MemoryHarness h(file);
  // Also empties the sign-on, so the exact comparison below sees only the answer and the note
  // about the failed write. That write comes at once, being the first change.
  EXPECT_NE(h.drain().find("*** TNC memory"), std::string::npos);
  // The note follows the answer: a program waiting for "was" reads it first.
  EXPECT_EQ(h.type("pacl 64"),
            "pacl 64\rPACLEN was 128\rcmd:\r*** TNC memory " + file.string() +
                " not written: " + std::make_error_code(std::errc::is_a_directory).message() + "\r");
  fs::remove_all(folder);
}

// The key becomes a file name, so ":" and "/" each turn into "_" while letters, digits and dots
// stay: "kiss:/dev/ttyUSB0" gives "kiss__dev_ttyUSB0". An empty address gives "simulated".
TEST(TncMemory, EachTncHasAFileOfItsOwnUnderTheStateFolder) {
  EXPECT_EQ(tncKey(""), "simulated");
  EXPECT_EQ(tncKey("agw://127.0.0.1:8000/1"), "agw___127.0.0.1_8000_1");
  EXPECT_EQ(tncKey("kiss:/dev/ttyUSB0"), "kiss__dev_ttyUSB0");
  EXPECT_NE(tncKey("kiss:/dev/ttyUSB0"), tncKey("kiss:/dev/ttyUSB1"));
  EXPECT_EQ(tncStateFile("/s/nodus", "").string(), "/s/nodus/simulated.tnc");
  // Without a state folder there is no file, whatever the key; the path comes back empty and does
  // not fall into the current folder.
  EXPECT_TRUE(tncStateFile("", "x").empty());
  const char* state = std::getenv("XDG_STATE_HOME");
  // Copied before the variable is changed, because the pointer from getenv may no longer hold the
  // old value after setenv.
  const std::string saved = state ? state : "";
  setenv("XDG_STATE_HOME", "/tmp/xdg-state", 1);
  EXPECT_EQ(tncStateFolder().string(), "/tmp/xdg-state/nodus");
  unsetenv("XDG_STATE_HOME");
  if (const char* home = std::getenv("HOME")) {
    EXPECT_EQ(tncStateFolder().string(), std::string(home) + "/.local/state/nodus");
  }
  // Puts the value back for later tests in this process. If it was not set before, the unsetenv
  // above has already restored that state.
  if (state) setenv("XDG_STATE_HOME", saved.c_str(), 1);
}

TEST(TncHelp, TheListNamesEveryCommandAndEachRowSaysWhereItApplies) {
  TestClock clock;
  TncOptions o;
  o.pacing = false;
  SoftwareTnc tnc(clock, std::make_unique<SimRadio>(), o);
  tnc.open(kSettings);
  // The loop below reads until nothing is waiting and does not wait itself, so the whole list has
  // to be there after this one write.
  ASSERT_TRUE(tnc.write("?\r"));
  std::string out;
  while (tnc.bytesWaiting() > 0) out += char(tnc.readByte());
  // Words are gathered without regard to columns or order, so the list may be laid out anew as
  // long as each name stays a word of its own, spelled with the table's capitals.
  std::set<std::string> listed;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line, '\r');) {
    // The return is already split off, so this allows 80 visible characters.
    EXPECT_LE(line.size(), 80u) << line;
    std::istringstream words(line);
    for (std::string w; words >> w;) listed.insert(w);
  }
  for (const TncCommand& c : tncCommands()) EXPECT_TRUE(listed.count(std::string(c.name))) << c.name;
  EXPECT_TRUE(listed.count("BBS"));  // the simulated radio's own
  // The same row reads differently by side: FRACK has its plain description over KISS but points
  // to direwolf.conf over AGW, where ECHO is said to have no effect.
  EXPECT_EQ(helpLine(*findTncCommand("FRACK"), kKissSide),
            "FRack 1-15 s [3]: T1 prima di misurare un giro (x 2 digi + 1)");
  EXPECT_NE(helpLine(*findTncCommand("FRACK"), kAgwSide).find("direwolf.conf"), std::string::npos);
  EXPECT_NE(helpLine(*findTncCommand("ECHO"), kAgwSide).find("senza effetto"), std::string::npos);
  EXPECT_EQ(helpLine(*findTncCommand("UNPROTO"), kAgwSide).find("conservato"), std::string::npos);
}

// A file that cannot be opened gives an empty string, so a missing document shows up as a failed
// search in the test below.
std::string fileText(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The sides are bits. All of them and none have words of their own and are tested first; otherwise
// the names are joined in a fixed order, so the AGW and KISS bits together give "AGWPE, KISS". The
// README must use these very words.
std::string whereItApplies(unsigned sides) {
  if (sides == kEverySide) return "all";
  if (sides == 0) return "kept only";
  std::string out;
  if (sides & kSimSide) out += "simulated";
  if (sides & kAgwSide) out += std::string(out.empty() ? "" : ", ") + "AGWPE";
  if (sides & kKissSide) out += std::string(out.empty() ? "" : ", ") + "KISS";
  return out;
}

// Changing a parameter's name, argument, default, sides or place in the table means changing the
// README too, and the manual for its name or argument.
TEST(TncHelp, TheReadmeCarriesTheParametersAsTheTableHasThemAndTheManualNamesEveryCommand) {
  // The README is looked for one level above this folder, so the path must not end in a slash:
  // parent_path() would then only drop the slash.
  const fs::path doc = NODUS_DOC_DIR;
  std::string table = "| Parameter | Argument | Default | Takes effect on |\n|---|---|---|---|\n";
  for (const TncCommand& c : tncCommands()) {
    if (c.kind == ArgKind::action) continue;
    std::string argument;
    // A bare "|" would end the cell in a Markdown table, so each one in the argument gets a
    // backslash.
    for (char ch : argumentSyntax(c)) argument += ch == '|' ? std::string("\\|") : std::string(1, ch);
    table += "| " + std::string(c.name) + " | " + argument + " | " +
             (c.byDefault.empty() ? std::string("(empty)") : std::string(c.byDefault)) + " | " +
             whereItApplies(c.sides) + " |\n";
  }
  const std::string readme = fileText(doc.parent_path() / "README.md");
  // The whole table is searched for as one string, so row order and every space count. On failure
  // the message holds the text to paste.
  EXPECT_NE(readme.find(table), std::string::npos) << "README.md should hold, as the table has it:\n"
                                                   << table;
  const std::string manual = fileText(doc / "nodus.1.in");
  for (const TncCommand& c : tncCommands()) {
    EXPECT_NE(readme.find(std::string(c.name)), std::string::npos) << c.name << " in README.md";
    EXPECT_NE(manual.find(std::string(c.name)), std::string::npos) << c.name << " in nodus.1.in";
    if (c.kind != ArgKind::action) {
      // The manual must hold the exact macro line, with the argument unescaped. The space inside
      // the quotes is needed because .BR joins its arguments without one.
      EXPECT_NE(manual.find(".BR " + std::string(c.name) + " \" " + argumentSyntax(c) + "\""),
                std::string::npos)
          << c.name << " in nodus.1.in";
    }
  }
}

}  // namespace
}  // namespace nodus::test
