// Our own small DOS command interpreter behind runShell: DIR, DEL, ECHO, TYPE,
// CD, CLS and drive changes built in, redirection of standard output, and a
// table of external programs started with an argument vector, never a host shell.
#pragma once
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dos/dos_files.h"
#include "dos/shell.h"
#include "platform/console/console.h"
#include "platform/doc_dir.h"
#include "platform/link/serial_link.h"

namespace nodus {

// True when a DOS pattern (* and ?, name and extension matched apart, any
// case) matches a file name: "cat*.*" matches "CAT0" and "cat1.txt".
bool dosNameMatches(std::string_view pattern, std::string_view name);
// The words of a DOS argument text: blanks, tabs, commas, semicolons and
// equal signs separate them, and a switch ("/W") is a word of its own.
// Double quotes keep a name with blanks one word.
std::vector<std::string> dosArguments(std::string_view args);
// True for a switch of DOS's DIR that our DIR implements (/W, any case).
bool dirTakesSwitch(std::string_view word);

// Where a command's standard output goes: the screen grid, a host file
// (lines end in CR LF), or nowhere.
class DosOutput {
 public:
  // On the screen; nullptr sends the output nowhere.
  explicit DosOutput(Console* screen);
  // Into a host file, emptied first unless appending; throws Failure.
  DosOutput(const fs::path& file, bool append);
  DosOutput(const DosOutput&) = delete;
  DosOutput& operator=(const DosOutput&) = delete;
  ~DosOutput();

  bool toScreen() const { return screen_ != nullptr; }
  // Raw bytes: an LF (or CR LF) ends a line.
  void write(std::string_view bytes);
  void line(std::string_view text = {});
  // Writes an unfinished last line and closes the file; throws on a write error.
  void finish();

 private:
  void emit(std::string_view text, bool lineEnd);
  Console* screen_ = nullptr;
  std::FILE* file_ = nullptr;
  fs::path path_;
  std::string pending_;
};

class DosShell final : public Shell {
 public:
  // link: serviced while an external program runs, so that its receive queue
  // keeps filling. docDirs: where TYPE NODUS.DOC finds the manual besides
  // the current folder (empty: no manual shipped).
  DosShell(Console& con, DosFiles& files, SerialLink* link = nullptr, DocDirs docDirs = {});
  void run(const std::string& commandLine) override;

 private:
  using Command = void (DosShell::*)(const std::string& args, DosOutput& out);
  struct Program;  // an external program (dos_shell_programs.cpp)
  // One start of a host program: its arguments after the program itself,
  // and the folder it runs in (empty: ours).
  struct HostRun {
    std::vector<std::string> args;
    fs::path folder;
    // A backup the host program leaves beside its file, which the DOS
    // program never made; removed unless it was there before.
    fs::path backup;
  };

  struct Redirection {
    std::optional<std::string> target;
    bool append = false;
  };
  static std::string takeRedirection(const std::string& full, Redirection& r);
  // The output of a command; nullptr (after DOS's answer) when the file
  // cannot be made.
  std::unique_ptr<DosOutput> openOutput(const Redirection& r);
  static Command builtin(const std::string& word);
  // The external program named by a command word, when its host program is
  // installed; host receives the program's path.
  static const Program* program(const std::string& word, fs::path& host);

  void dir(const std::string& args, DosOutput& out);
  void del(const std::string& args, DosOutput& out);
  void echo(const std::string& args, DosOutput& out);
  void type(const std::string& args, DosOutput& out);
  void cd(const std::string& args, DosOutput& out);
  void cls(const std::string& args, DosOutput& out);

  void runProgram(const Program& program, const fs::path& host, const std::string& args, DosOutput& out);
  std::vector<HostRun> lhaRuns(const std::string& args, DosOutput& out) const;
  std::vector<HostRun> readerRuns(const std::string& args, DosOutput& out) const;
  void spawnAndCopy(const fs::path& host, const HostRun& run, DosOutput& out);

  // False when the name starts with a drive letter that is not mapped.
  bool driveMapped(std::string_view dosName) const;
  // The host path of a DOS name, or nothing when it cannot be reached.
  std::optional<fs::path> find(std::string_view dosName) const;
  // A DOS file name split into its folder (empty when that is no
  // reachable folder) and its last component.
  struct FileTarget {
    fs::path folder;
    std::string pattern;
  };
  FileTarget split(std::string_view dosName) const;
  // What a DIR or DEL argument names: a folder stands for all its files.
  FileTarget target(std::string_view dosName) const;
  // The name a file about to be made gets: a new one is made in lower case,
  // as a DOS name has no case of its own and the commands come in capitals.
  static fs::path forCreation(const fs::path& host);
  // Entries of a folder whose names match a pattern, sorted; dot files and
  // entries that lead outside the drives are left out.
  std::vector<fs::path> matching(const fs::path& folder, std::string_view pattern) const;

  Console& con_;
  DosFiles& files_;
  SerialLink* link_;
  DocDirs docDirs_;
  bool echoOn_ = true;
};

}  // namespace nodus
