// The DOS shell on a real temporary disk: command lines with their screen
// output and their effects on files, redirection, the drive boundary, and
// the external programs (the real archiver, and fakes of the host programs).
#include "dos/dos_shell.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "core/core.h"
#include "fixture.h"
#include "helpers.h"

namespace nodus::test {
namespace {

// The cast matters: tolower is undefined for a negative char, which a byte above 127 can be.
std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Drive C: and D: in subfolders of the test folder, so that the test folder
// itself is "outside" and holds a secret no command may touch.
class DosShellTest : public NodusTest {
 protected:
  DosShellTest() {
    const char* tz = std::getenv("TZ");
    if (tz) oldTz_ = tz;
    hadTz_ = tz != nullptr;
    // The listings show local time, so the zone is fixed for the stamped times to read the same on
    // every host; tzset makes the C library take up the change.
    setenv("TZ", "UTC", 1);
    tzset();
    fs::create_directories(dir / "c" / "TT" / "SUB");
    fs::create_directories(dir / "d");
    fs::create_directories(dir / "outside");
    writeFile("secret.txt", "secret");
    writeFile("outside/secret.txt", "secret");
    // The sizes add up in the listings: 700 bytes here and 20 in beta.doc give the 720 of TT.
    writeFile("c/TT/ALPHA.TXT", std::string(700, 'a'));
    writeFile("c/TT/beta.doc", "line one\r\nline two\r\n");
    writeFile("c/TT/SUB/deep.txt", "deep");
    writeFile("c/cat0", "0");
    writeFile("c/cat1.txt", "1");
    writeFile("c/CATALOG", "2");
    // 29 bytes, which with the three files of one byte above make the 32 of the root listing. The
    // literal is split after \x1a because the 'a' of "after" would otherwise be read as another
    // hex digit. The byte 0x1A ends the text for TYPE, so what follows it must not appear.
    writeFile("c/notes.txt",
              "first\r\nsecond\r\n\x1a"
              "after the end");
    // A way out of drive C. The root listing counts 5 entries without it, so DIR must leave it
    // out.
    fs::create_directory_symlink(dir / "outside", dir / "c" / "link");
    // Done last, since making an entry changes the time of the folder that holds it.
    stamp(dir / "c");
    drives = std::make_unique<DosFiles>(std::map<char, fs::path>{{'C', dir / "c"}, {'D', dir / "d"}});
    dos = std::make_unique<DosShell>(con, *drives, nullptr, DocDirs{{}, {dir / "doc"}});
  }
  ~DosShellTest() override {
    if (hadTz_)
      setenv("TZ", oldTz_.c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

  // Every entry gets the time 22 December 2026, 14:05 UTC.
  static void stamp(const fs::path& root) {
    std::tm tm{};
    // tm_year counts from 1900 and tm_mon from 0, so 126 and 11 are December 2026; the listings
    // show 14:05 as 2:05p.
    tm.tm_year = 126;
    tm.tm_mon = 11;
    tm.tm_mday = 22;
    tm.tm_hour = 14;
    tm.tm_min = 5;
    timespec when[2] = {{timegm(&tm), 0}, {timegm(&tm), 0}};
    // Neither the iterator nor utimensat follows a link here, so the folder outside keeps its own
    // times.
    for (auto& e : fs::recursive_directory_iterator(root))
      utimensat(AT_FDCWD, e.path().c_str(), when, AT_SYMLINK_NOFOLLOW);
    utimensat(AT_FDCWD, root.c_str(), when, 0);
  }

  // Rows from..to of the screen, trailing blanks dropped, joined by '\n'.
  std::string rows(int from, int to) const {
    std::string out;
    for (int r = from; r <= to; ++r) {
      std::string row = con.rowText(r);
      // On a blank row find_last_not_of gives npos, and adding 1 wraps it to 0, so the whole row
      // is erased.
      row.erase(row.find_last_not_of(' ') + 1);
      out += row + (r < to ? "\n" : "");
    }
    return out;
  }
  // Counts on screen() giving blank rows without their blanks: a single space left in one would
  // count as output.
  bool screenEmpty() const { return screen().find_first_not_of("\n") == std::string::npos; }

  // `dos` is built on `*drives`, so `drives` is declared first: members are destroyed in reverse
  // order and the shell goes before the drives.
  std::unique_ptr<DosFiles> drives;
  std::unique_ptr<DosShell> dos;

 private:
  std::string oldTz_;
  bool hadTz_ = false;
};

TEST_F(DosShellTest, DirListsAFolderAsDosDoes) {
  dos->run("dir c:\\tt");
  EXPECT_EQ(rows(1, 10),
            "\n"
            " Volume in drive C has no label\n"
            " Directory of C:\\TT\n"
            "\n"
            ".            <DIR>     12-22-26   2:05p\n"
            "..           <DIR>     12-22-26   2:05p\n"
            "ALPHA    TXT       700 12-22-26   2:05p\n"
            "beta     doc        20 12-22-26   2:05p\n"
            "SUB          <DIR>     12-22-26   2:05p\n"
            "        5 file(s)        720 bytes");
  // The free space differs from host to host, so only the shape of the row is checked: a number
  // set to the right that ends at column 28, then the 11 characters of " bytes free", 39 in all.
  std::string free = rows(11, 11);
  size_t digits = free.find_first_not_of(' ');
  ASSERT_EQ(free.size(), 39u) << free;
  EXPECT_GT(digits, 0u);
  EXPECT_EQ(free.substr(28), " bytes free");
  EXPECT_EQ(free.find_first_not_of("0123456789", digits), 28u) << free;
}

TEST_F(DosShellTest, DirWideAndDirOfPatterns) {
  struct Case {
    const char* line;
    const char* shown;  // rows 5 and 6
  };
  // The four rows above hold a blank row, the volume, the directory and another blank row.
  // Folders, "." and ".." among them, count as files in the total. A name without an extension
  // stands for any extension in DIR, so "alpha" finds ALPHA.TXT; DEL and dosNameMatches are
  // stricter.
  const Case cases[] = {
      {"DIR /W C:\\TT",
       "[.]             [..]            ALPHA.TXT       beta.doc        [SUB]\n"
       "        5 file(s)        720 bytes"},
      {"dir/w c:\\",
       "cat0            cat1.txt        CATALOG         notes.txt       [TT]\n"
       "        5 file(s)         32 bytes"},
      {"DIR CAT*.*",
       "cat0                 1 12-22-26   2:05p\n"
       "cat1     txt         1 12-22-26   2:05p"},
      {"dir tt\\alpha",
       "ALPHA    TXT       700 12-22-26   2:05p\n"
       "        1 file(s)        700 bytes"},
  };
  for (const Case& c : cases) {
    con.clear();
    dos->run(c.line);
    EXPECT_EQ(rows(5, 6), c.shown) << c.line;
  }
}

TEST_F(DosShellTest, CommandsAnswerAsDosDoes) {
  struct Case {
    const char* line;
    const char* firstRows;
  };
  // A missing last name still gets the heading of its folder and then "File not found", while a
  // missing folder on the way gives "Path not found" with no directory line.
  const Case cases[] = {
      {"dir c:\\nothere", "\n Volume in drive C has no label\n Directory of C:\\\n\nFile not found"},
      {"DIR C:\\NOTHERE\\X", "\n Volume in drive C has no label\nPath not found"},
      {"dir e:\\", "Invalid drive specified"},
      {"dir /q", "Invalid switch - /q"},
      {"TYPE C:\\TT\\BETA.DOC", "line one\nline two"},
      {"type notes.txt", "first\nsecond\n"},
      {"type missing.txt", "File not found"},
      {"type tt", "Access denied"},
      {"type pipe", "Access denied"},
      {"type", "Required parameter missing"},
      {"echo", "ECHO is on"},
      {"ECHO   two  words ", "two  words"},
      {"echo.", "\n"},
      {"frobnicate now", "Bad command or file name"},
      {"cd", "C:\\"},
      {"cd nothere", "Invalid directory"},
      {"del nothing.*", "File not found"},
      {"q:", "Invalid drive specified"},
      {"echo x >", "Syntax error"},
  };
  // Opening a FIFO that has no writer for plain reading blocks, so TYPE has to refuse it or the
  // test would hang.
  ASSERT_EQ(mkfifo((dir / "c" / "pipe").c_str(), 0600), 0);
  for (const Case& c : cases) {
    con.clear();
    dos->run(c.line);
    std::string expected = c.firstRows;
    // As many rows are compared as the expected text has, one more than its line breaks; anything
    // printed below them goes unchecked.
    int count = int(std::count(expected.begin(), expected.end(), '\n')) + 1;
    EXPECT_EQ(rows(1, count), expected) << c.line;
  }
}

TEST_F(DosShellTest, EchoKeepsTrailingBlanksAndCanBeSwitchedOff) {
  // The blank before >> belongs to the text, so the file gets "hi " with it. The file does not
  // exist yet: >> makes it.
  dos->run("echo hi >> log.txt");
  dos->run("echo off");
  dos->run("echo");
  EXPECT_EQ(rows(1, 1), "ECHO is off");
  EXPECT_EQ(fileBytes(dir / "c" / "log.txt"), "hi \r\n");
}

TEST_F(DosShellTest, RedirectionWritesFilesWithCrLf) {
  struct Case {
    const char* line;
    const char* file;
    const char* content;
  };
  // The redirection may stand anywhere in the line and is cut out with the blanks after the sign:
  // "one " and " two" join to "one  two", with both blanks. The copy of notes.txt ends before its
  // 0x1A. The files are looked up in lower case because a new name typed in capitals is made so on
  // the host.
  const Case cases[] = {
      {"echo > 0.0  Comando_Errato!! ", "0.0", "Comando_Errato!! \r\n"},
      {"ECHO HELLO>OUT.TXT", "out.txt", "HELLO\r\n"},
      {"echo one > mid.txt two", "mid.txt", "one  two\r\n"},
      {"type tt\\beta.doc > copy.doc", "copy.doc", "line one\r\nline two\r\n"},
      {"TYPE NOTES.TXT > NOTES2", "notes2", "first\r\nsecond\r\n"},
      {"cd > where", "where", "C:\\\r\n"},
  };
  for (const Case& c : cases) {
    con.clear();
    dos->run(c.line);
    EXPECT_EQ(fileBytes(dir / "c" / c.file), c.content) << c.line;
    EXPECT_TRUE(screenEmpty()) << c.line << "\n" << screen();
  }
  // With no blank before >> the line ends right after the word, and the first line of the file
  // stays.
  dos->run("echo again>>out.txt");
  EXPECT_EQ(fileBytes(dir / "c" / "out.txt"), "HELLO\r\nagain\r\n");
}

// The listing's own file is made by the command, so it carries the date the
// file system gave it.
std::string dosDate(const fs::path& p) {
  struct stat st {};
  stat(p.c_str(), &st);
  std::tm tm{};
  // Read as UTC, in keeping with the zone the fixture sets for the shell.
  gmtime_r(&st.st_mtime, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%02d-%02d", tm.tm_mon + 1, tm.tm_mday, tm.tm_year % 100);
  return text;
}

TEST_F(DosShellTest, DirIntoAFileListsThatFileEmpty) {
  // The target is made before the folder is read, so the listing includes it, still with 0 bytes.
  dos->run("DIR > LIST.TXT");
  std::string list = fileBytes(dir / "c" / "list.txt");
  // rfind from position 0 can match only at the start, so this checks that the listing begins with
  // the heading.
  EXPECT_EQ(list.rfind("\r\n Volume in drive C has no label\r\n Directory of C:\\\r\n\r\n", 0), 0u) << list;
  EXPECT_NE(list.find("list     txt         0 " + dosDate(dir / "c" / "list.txt")), std::string::npos)
      << list;
  EXPECT_TRUE(screenEmpty());
}

TEST_F(DosShellTest, RedirectionToNulAndUnknownCommandsLeaveFilesAlone) {
  writeFile("c/0.0", "before\r\n");
  // The command is looked up before the target is opened: an unknown one must not empty the file,
  // and its message goes to the screen, not into the file.
  dos->run("notacommand > 0.0 ");
  EXPECT_EQ(fileBytes(dir / "c" / "0.0"), "before\r\n");
  EXPECT_EQ(rows(1, 1), "Bad command or file name");
  con.clear();
  // NUL is the device in either case, with or without a blank before it, and no file of that name
  // may appear.
  dos->run("type notes.txt >nul");
  dos->run("TYPE NOTES.TXT > NUL");
  EXPECT_TRUE(screenEmpty());
  EXPECT_FALSE(fs::exists(dir / "c" / "nul"));
}

TEST_F(DosShellTest, DelRemovesMatchingFilesOnly) {
  struct Case {
    const char* line;
    std::vector<const char*> gone;
    std::vector<const char*> kept;
  };
  // Unlike DIR, DEL takes a pattern without an extension as it stands: "*" removes cat0 and
  // CATALOG but not cat1.txt. Naming a folder means the files in it; the folder itself stays, as
  // do the subfolders that "*.*" meets.
  const Case cases[] = {
      {"DEL CAT*.*", {"cat0", "cat1.txt", "CATALOG"}, {"notes.txt", "TT/ALPHA.TXT"}},
      {"del tt\\*.*", {"TT/ALPHA.TXT", "TT/beta.doc"}, {"TT/SUB/deep.txt", "notes.txt"}},
      {"erase Notes.TXT", {"notes.txt"}, {"cat0"}},
      {"del c:\\tt\\sub", {"TT/SUB/deep.txt"}, {"TT/SUB", "TT/ALPHA.TXT"}},
      {"DEL *", {"cat0", "CATALOG"}, {"cat1.txt", "TT"}},
  };
  for (const Case& c : cases) {
    // Each case deletes some of these, so all are written again before the next one.
    writeFile("c/cat0", "0");
    writeFile("c/cat1.txt", "1");
    writeFile("c/CATALOG", "2");
    writeFile("c/notes.txt", "n");
    writeFile("c/TT/ALPHA.TXT", "a");
    writeFile("c/TT/beta.doc", "b");
    writeFile("c/TT/SUB/deep.txt", "d");
    dos->run(c.line);
    for (const char* f : c.gone) EXPECT_FALSE(fs::exists(dir / "c" / f)) << c.line << ": " << f;
    for (const char* f : c.kept) EXPECT_TRUE(fs::exists(dir / "c" / f)) << c.line << ": " << f;
  }
}

TEST_F(DosShellTest, CdChangesTheDirectoryOfLaterCommands) {
  dos->run("CD TT");
  dos->run("cd");
  EXPECT_EQ(rows(1, 1), "C:\\TT");
  dos->run("echo x > here");
  EXPECT_TRUE(fs::exists(dir / "c" / "TT" / "here"));
  // The shell and DosFiles share one current directory, so a plain name resolved by other code
  // follows CD too.
  EXPECT_EQ(drives->resolve("0.0"), dir / "c" / "TT" / "0.0");
  dos->run("cd..");
  dos->run("d:");
  dos->run("cd c:");
  dos->run("cd");
  EXPECT_EQ(rows(2, 3), "C:\\\nD:\\");
  EXPECT_EQ(drives->currentDir(), "D:\\");
}

TEST_F(DosShellTest, NothingOutsideTheDrivesIsListedReadChangedOrDeleted) {
  struct Case {
    const char* line;
    const char* answer;
  };
  // The wording depends on the command: reading answers that there is no such file, deleting and
  // archiving that there is no such path, and writing that the file cannot be made. LINK in
  // capitals checks that matching without regard to case opens no way through the link.
  const Case cases[] = {
      {"type ..\\secret.txt", "File not found"},
      {"TYPE LINK\\SECRET.TXT", "File not found"},
      {"type \\..\\secret.txt", "File not found"},
      {"del ..\\secret.txt", "Path not found"},
      {"del link\\*.*", "Path not found"},
      {"cd ..", "Invalid directory"},
      {"cd link", "Invalid directory"},
      {"echo x > ..\\secret.txt", "File creation error"},
      {"echo x > link\\secret.txt", "File creation error"},
      {"dir z:\\", "Invalid drive specified"},
      {"lha a ..\\out.lzh notes.txt", "Path not found"},
  };
  for (const Case& c : cases) {
    con.clear();
    dos->run(c.line);
    EXPECT_NE(screen().find(c.answer), std::string::npos) << c.line << "\n" << screen();
    EXPECT_EQ(fileBytes(dir / "secret.txt"), "secret") << c.line;
    EXPECT_EQ(fileBytes(dir / "outside" / "secret.txt"), "secret") << c.line;
    EXPECT_EQ(drives->currentDir(), "C:\\") << c.line;
  }
  con.clear();
  // Which answer DIR gives here is left open; it only must not show the name of the secret.
  dos->run("dir ..");
  dos->run("dir link");
  EXPECT_EQ(screen().find("secret"), std::string::npos) << screen();
  EXPECT_FALSE(fs::exists(dir / "out.lzh"));
}

TEST_F(DosShellTest, ClsClearsTheScreenUnlessRedirected) {
  con.print("something on the screen");
  // Redirected, CLS makes an empty file and the screen keeps its text.
  dos->run("cls > gone.txt");
  EXPECT_NE(screen().find("something"), std::string::npos);
  EXPECT_EQ(fileBytes(dir / "c" / "gone.txt"), "");
  dos->run("CLS");
  EXPECT_TRUE(screenEmpty());
  EXPECT_EQ(con.row(), 1);
}

TEST_F(DosShellTest, TypeShowsTheShippedManualWhenTheFolderHasNone) {
  // This is the folder the fixture hands to the shell in DocDirs; the other tests run without it.
  fs::create_directories(dir / "doc");
  writeFile("doc/nodus.doc", "shipped manual\r\n");
  dos->run("TYPE NODUS.DOC");
  EXPECT_EQ(rows(1, 1), "shipped manual");
  // A file in the current folder wins over the shipped one, whatever the case of its name.
  writeFile("c/Nodus.Doc", "local manual\r\n");
  dos->run("type nodus.doc");
  EXPECT_EQ(rows(2, 2), "local manual");
  con.clear();
  // A name given with a folder gets no shipped manual in its place.
  dos->run("type c:\\tt\\nodus.doc");
  EXPECT_EQ(rows(1, 1), "File not found");
}

TEST(DosPatterns, MatchNameAndExtensionApart) {
  struct Case {
    const char* pattern;
    const char* name;
    bool matches;
  };
  const Case cases[] = {
      {"cat*.*", "CAT0", true},   {"cat*.*", "catalog.doc", true},
      {"CAT*.*", "dog", false},   {"*.*", "noext", true},
      {"*", "noext", true},       {"*", "file.txt", false},
      {"*.TXT", "a.b.txt", true}, {"?.0", "0.0", true},
      {"??.0", "0.0", false},     {"file.txt", "FILE.TXT", true},
      {"*.", "file.txt", false},  {"a*b.c", "aXXb.C", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(dosNameMatches(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
  // Blanks, tabs, commas, semicolons and equals signs separate arguments. A slash begins a new one
  // and stays part of it, so "C:\TT/W/P" gives three.
  EXPECT_EQ(dosArguments(" a,b;c=d\tC:\\TT/W/P "),
            (std::vector<std::string>{"a", "b", "c", "d", "C:\\TT", "/W", "/P"}));
}

TEST_F(DosShellTest, AnArchiveMadeByLhaAIsReadByAnIndependentReader) {
  ASSERT_EQ(mkfifo((dir / "c" / "TT" / "pipe").c_str(), 0600), 0);  // would hold the archiver
  dos->run("LHA A 0.LZH C:\\TT\\*.*");
  // "0" without an extension means the same 0.LZH, and the file is added to what the archive
  // holds: the reader must find the names of both commands.
  dos->run("lha a 0 c:\\notes.txt");
  ASSERT_TRUE(fs::exists(dir / "c" / "0.lzh")) << screen();
  EXPECT_FALSE(fs::exists(dir / "c" / "0.bak"));
  std::string listing = lower(commandOutput("lhasa l '" + (dir / "c" / "0.lzh").string() + "'"));
  for (const char* name : {"alpha.txt", "beta.doc", "sub/deep.txt", "notes.txt"})
    EXPECT_NE(listing.find(name), std::string::npos) << name << "\n" << listing;
  // The names are stored relative to the folder archived, so no host path gets into the archive.
  EXPECT_EQ(listing.find(dir.string()), std::string::npos) << listing;
  EXPECT_EQ(listing.find("pipe"), std::string::npos) << listing;

  con.clear();
  dos->run("LHA L 0.LZH");
  std::string shown = lower(screen());
  for (const char* name : {"alpha.txt", "beta.doc", "sub/deep.txt", "notes.txt"})
    EXPECT_NE(shown.find(name), std::string::npos) << name << "\n" << shown;

  // The redirection stands between LHA and its command letter and must be taken out before the
  // arguments are read.
  dos->run("LHA > 0.0 L 0.LZH ");
  EXPECT_NE(lower(fileBytes(dir / "c" / "0.0")).find("alpha.txt\r\n"), std::string::npos);
}

TEST_F(DosShellTest, LhaAnswersForWhatItCannotDo) {
  struct Case {
    const char* line;
    const char* answer;
  };
  // An archive command that finds nothing to pack repeats the pattern as typed and leaves no
  // archive behind.
  const Case cases[] = {
      {"lha", "Usage: LHA {A|L} archive [files...]"},
      {"LHA X 0.LZH", "Usage: LHA {A|L} archive [files...]"},
      {"LHA A 0.LZH", "Usage: LHA {A|L} archive [files...]"},
      {"LHA L NONE.LZH", "File not found"},
      {"LHA A 0.LZH NOTHING.*", "File not found - NOTHING.*"},
  };
  for (const Case& c : cases) {
    con.clear();
    dos->run(c.line);
    EXPECT_EQ(rows(1, 1), c.answer) << c.line;
  }
  EXPECT_FALSE(fs::exists(dir / "c" / "0.lzh"));
}

// Host programs replaced by small scripts on a PATH of the test's own.
class HostProgramTest : public DosShellTest {
 protected:
  HostProgramTest() {
    const char* path = std::getenv("PATH");
    oldPath_ = path ? path : "";
    fs::create_directories(dir / "bin");
    // PATH holds this folder alone, so a program the host has installed cannot stand in for one
    // not faked. The scripts can therefore use only shell builtins and full paths such as
    // /bin/sleep.
    setenv("PATH", (dir / "bin").c_str(), 1);
  }
  ~HostProgramTest() override { setenv("PATH", oldPath_.c_str(), 1); }
  void fake(const std::string& name, const std::string& body) {
    writeFile("bin/" + name, "#!/bin/sh\n" + body);
    // The system runs a script found on PATH only if it has the execute permission.
    fs::permissions(dir / "bin" / name, fs::perms::owner_all);
  }

 private:
  std::string oldPath_;
};

TEST_F(HostProgramTest, TheReaderSpeaksItsTextAsOneArgument) {
  // The fake writes each argument in brackets, which shows where one ends and the next begins.
  fake("espeak-ng", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + (dir / "spoken").string() + "'\n");
  // The text arrives as one argument with its inner blanks kept and the blank and line break at
  // its end dropped. It follows "--", so "-w" in it is spoken and not taken as an option.
  dos->run("c:\\sbpro\\sbtalker\\read >nul CIAO  A TUTTI -w X \n");
  EXPECT_EQ(fileBytes(dir / "spoken"), "[-v][it][--][CIAO  A TUTTI -w X]");
  EXPECT_TRUE(screenEmpty()) << screen();
}

TEST_F(HostProgramTest, TheVoiceReadOutReachesTheSpeechProgram) {
  fake("espeak-ng", "for a in \"$@\"; do printf '[%s]' \"$a\"; done > '" + (dir / "spoken").string() + "'\n");
  // speakLine hands its command line on through shell.forward, so the real DOS shell runs it here.
  shell.forward = dos.get();
  st.voiceOn = 1;
  st.voiceText = "CQ CQ de IK0ABC, 73!";
  speakLine(n);
  // The comma has become a blank, which leaves two before 73, and the exclamation mark at the end
  // is gone.
  EXPECT_EQ(fileBytes(dir / "spoken"), "[-v][it][--][CQ CQ de IK0ABC  73]");
  EXPECT_TRUE(screenEmpty()) << screen();
}

TEST_F(HostProgramTest, ProgramOutputLandsOnTheScreenOrInTheFile) {
  // The fake writes to both output streams and ends without a line break: both must be caught, in
  // order, and the last line must neither get lost nor be given a CR LF in the file.
  fake("espeak-ng", "echo first line; echo second line >&2; printf 'no end'\n");
  dos->run("C:\\SBPRO\\SBTALKER\\READ HELLO");
  EXPECT_EQ(rows(1, 3), "first line\nsecond line\nno end");
  dos->run("C:\\SBPRO\\SBTALKER\\READ > SAID HELLO");
  EXPECT_EQ(fileBytes(dir / "c" / "said"), "first line\r\nsecond line\r\nno end");
}

TEST_F(HostProgramTest, AMissingProgramIsABadCommandAndTouchesNothing) {
  writeFile("c/0.0", "before\r\n");
  // The bin folder is empty in this test, so neither host program can be found. As with an unknown
  // command, the target of the redirection must keep its contents.
  for (const char* line : {"LHA > 0.0 L 0.LZH ", "c:\\sbpro\\sbtalker\\read > 0.0 HELLO"}) {
    con.clear();
    dos->run(line);
    EXPECT_EQ(rows(1, 1), "Bad command or file name") << line;
    EXPECT_EQ(fileBytes(dir / "c" / "0.0"), "before\r\n") << line;
  }
}

TEST_F(HostProgramTest, AHelperLeftRunningByAProgramDoesNotHoldTheShell) {
  // The helper keeps the output pipe open long after the program has ended.
  fake("espeak-ng", "/bin/sleep 600 & echo $! > '" + (dir / "helper").string() + "'; echo spoken\n");
  // The helper inherits the writing end of the pipe, so a shell that read until end of file would
  // wait the full 600 seconds. It has to stop once the program itself has ended, and still show
  // what that program wrote.
  dos->run("C:\\SBPRO\\SBTALKER\\READ HELLO");
  EXPECT_EQ(rows(1, 1), "spoken");
  // Nothing else ends the helper, which would outlive the test; the script left its process id in
  // this file.
  kill(pid_t(std::stol(fileBytes(dir / "helper"))), SIGTERM);
}

}  // namespace
}  // namespace nodus::test
