// The DOS shell's external programs: each DOS name with its host program and
// the way its DOS arguments become host arguments, and the start of a host
// program with an argument vector, its output read through a pipe.
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "base/failure.h"
#include "base/text.h"
#include "dos/dos_shell.h"

extern char** environ;

namespace nodus {

struct DosShell::Program {
  std::string_view dosName;
  std::string_view hostProgram;
  std::vector<HostRun> (DosShell::*translate)(const std::string& args, DosOutput& out) const;
};

namespace {

fs::path onPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  std::string_view dirs = path ? path : "/usr/bin:/bin";
  while (true) {
    size_t cut = dirs.find(':');
    std::string_view dir = dirs.substr(0, cut);
    fs::path candidate = fs::path(dir.empty() ? "." : std::string(dir)) / program;
    std::error_code ec;
    if (fs::is_regular_file(candidate, ec) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    if (cut == std::string_view::npos) return {};
    dirs.remove_prefix(cut + 1);
  }
}

// The child of one host program: never left running or unreaped.
struct Child {
  pid_t pid = -1;
  int fd = -1;
  bool reaped = false;
  ~Child() {
    if (fd >= 0) ::close(fd);
    if (pid > 0 && !reaped) {
      ::kill(pid, SIGTERM);
      while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
      }
    }
  }
};

bool sameFile(const fs::path& a, const fs::path& b) {
  std::error_code ec;
  return fs::equivalent(a, b, ec);
}

bool hidden(const fs::path& p) { return p.filename().string()[0] == '.'; }

}  // namespace

const DosShell::Program* DosShell::program(const std::string& word, fs::path& host) {
  static const Program kPrograms[] = {
      {"LHA", "jlha", &DosShell::lhaRuns},
      {"C:\\SBPRO\\SBTALKER\\READ", "espeak-ng", &DosShell::readerRuns},
  };
  for (const Program& p : kPrograms) {
    if (word != p.dosName) continue;
    host = onPath(p.hostProgram);
    return host.empty() ? nullptr : &p;
  }
  return nullptr;
}

void DosShell::runProgram(const Program& program, const fs::path& host, const std::string& args,
                          DosOutput& out) {
  for (const HostRun& run : (this->*program.translate)(args, out)) {
    std::error_code ec;
    bool hadBackup = !run.backup.empty() && fs::exists(fs::symlink_status(run.backup, ec));
    spawnAndCopy(host, run, out);
    if (!run.backup.empty() && !hadBackup) fs::remove(run.backup, ec);
  }
}

// LHA A ARCHIVE NAMES... and LHA L ARCHIVE. Names are expanded here, inside
// the drives, and handed over relative to their folder, so that the archive
// holds them without the host's path, as the DOS archiver stores them.
std::vector<DosShell::HostRun> DosShell::lhaRuns(const std::string& args, DosOutput& out) const {
  const std::vector<std::string> words = dosArguments(args);
  const std::string letter = words.empty() ? std::string() : upperAscii(words[0]);
  if (words.size() < 2 || (letter != "A" && letter != "L") || (letter == "A" && words.size() < 3)) {
    out.line("Usage: LHA {A|L} archive [files...]");
    return {};
  }
  std::string archiveName = words[1];
  if (archiveName.substr(archiveName.find_last_of("\\/:") + 1).find('.') == std::string::npos)
    archiveName += ".LZH";
  auto archive = driveMapped(archiveName) ? find(archiveName) : std::nullopt;
  if (!archive) {
    out.line("Path not found");
    return {};
  }
  archive = forCreation(*archive);
  std::error_code ec;
  if (letter == "L") {
    if (!fs::is_regular_file(*archive, ec)) {
      out.line("File not found");
      return {};
    }
    return {{{"l", archive->string()}, {}, {}}};
  }

  std::vector<HostRun> runs;  // one per folder the names come from
  auto add = [&](const fs::path& folder, const fs::path& file) {
    if (sameFile(file, *archive)) return;
    auto run = std::find_if(runs.begin(), runs.end(), [&](const HostRun& r) { return r.folder == folder; });
    if (run == runs.end())
      run = runs.insert(
          runs.end(),
          HostRun{{"a", archive->string()}, folder, fs::path(*archive).replace_extension(".bak")});
    run->args.push_back(file.lexically_relative(folder).string());
  };
  for (size_t i = 2; i < words.size(); ++i) {
    FileTarget named = driveMapped(words[i]) ? split(words[i]) : FileTarget{};
    std::vector<fs::path> found =
        named.folder.empty() ? std::vector<fs::path>{} : matching(named.folder, named.pattern);
    if (found.empty()) out.line("File not found - " + words[i]);
    for (const fs::path& match : found) {
      // Only files and folders: a pipe or a device could hold the archiver.
      if (fs::is_regular_file(match, ec)) add(named.folder, match);
      if (!fs::is_directory(match, ec)) continue;
      // A folder goes in with its files; symbolic links inside are not followed.
      for (auto it =
               fs::recursive_directory_iterator(match, fs::directory_options::skip_permission_denied, ec);
           !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (hidden(it->path())) {
          it.disable_recursion_pending();
          continue;
        }
        std::error_code entry;
        if (!it->is_symlink(entry) && it->is_regular_file(entry)) add(named.folder, it->path());
      }
    }
  }
  return runs;
}

// The reader speaks its text with the Italian voice; "--" keeps the text
// from being read as options.
std::vector<DosShell::HostRun> DosShell::readerRuns(const std::string& args, DosOutput&) const {
  return {{{"-v", "it", "--", trimBlanks(args)}, {}, {}}};
}

void DosShell::spawnAndCopy(const fs::path& host, const HostRun& run, DosOutput& out) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) throwErrno(errno, "pipe");
  Child child;
  child.fd = fds[0];

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (!run.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.folder.c_str());
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int s : {SIGPIPE, SIGINT, SIGQUIT, SIGTERM, SIGHUP}) sigaddset(&defaults, s);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<std::string> argv{host.string()};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  std::vector<char*> cargv;
  for (auto& a : argv) cargv.push_back(a.data());
  cargv.push_back(nullptr);
  int rc = posix_spawn(&child.pid, host.c_str(), &actions, &attributes, cargv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(fds[1]);
  if (rc != 0) {
    child.pid = -1;
    con_.printLine("Bad command or file name");
    return;
  }

  // Read until the program closes its output; once it has ended, take only
  // what is there, so that a helper it left behind cannot hold us.
  char buffer[4096];
  bool ended = false;
  int status = 0;
  for (;;) {
    if (link_) link_->service();
    pollfd p{child.fd, POLLIN, 0};
    int ready = ::poll(&p, 1, ended ? 0 : 50);
    if (ready < 0 && errno != EINTR) break;
    if (ready > 0) {
      ssize_t got = ::read(child.fd, buffer, sizeof buffer);
      if (got > 0) {
        out.write(std::string_view(buffer, size_t(got)));
        continue;
      }
      if (got < 0 && errno == EINTR) continue;
      break;
    }
    if (ended) break;
    if (ready == 0 && ::waitpid(child.pid, &status, WNOHANG) == child.pid) ended = child.reaped = true;
  }
  while (!child.reaped && ::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
  }
  child.reaped = true;
}

}  // namespace nodus
