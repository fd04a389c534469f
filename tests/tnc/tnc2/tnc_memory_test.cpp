// The memory file kept safe: one TNC at a time writes it (a second on the
// same radio is told and keeps its changes to itself), writes come at most
// once a second and once at the end, a link put under any name in the state
// folder is never read or written through, and a writer killed at any moment
// leaves the old file or the new one, whole.
#include "tnc/tnc2/tnc_memory.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "helpers.h"
#include "memory_harness.h"

namespace nodus::test {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSecret = "root:x:0:0:secret\n";

struct Folder {
  Folder() : path(makeTempFolder("tnc-memory")) {}
  ~Folder() { fs::remove_all(path); }
  fs::path path;
};

bool holds(const fs::path& file, const std::string& line) {
  return ("\n" + fileBytes(file)).find("\n" + line + "\n") != std::string::npos;
}

TEST(TncMemoryLock, ASecondTncOnTheSameMemoryIsToldOnceAndWritesNothing) {
  Folder folder;
  const fs::path file = tncStateFile(folder.path, "kiss://127.0.0.1:8001");
  auto first = std::make_unique<MemoryHarness>(file);
  EXPECT_EQ(first->drain().find("TNC memory"), std::string::npos);
  first->type("pacl 99");
  first->wait(2);
  ASSERT_TRUE(holds(file, "PACLEN 99"));
  {
    MemoryHarness second(file);
    const std::string banner = second.drain();
    const std::string note = "*** TNC memory " + file.string() +
                             " in use by another TNC program: changes kept until switched off\r";
    EXPECT_EQ(banner.find(note), 0u) << banner;
    EXPECT_EQ(banner.find("TNC memory", note.size()), std::string::npos) << "one line: " << banner;
    EXPECT_EQ(second.type("pacl"), "pacl\rPACLEN   99\rcmd:") << "it starts from what the memory holds";
    EXPECT_EQ(second.type("pacl 50"), "pacl 50\rPACLEN was 99\rcmd:");
    second.wait(5);
    EXPECT_TRUE(holds(file, "PACLEN 99"));
  }
  EXPECT_TRUE(holds(file, "PACLEN 99")) << "nor at its end";
  first->type("pacl 98");
  first.reset();
  EXPECT_TRUE(holds(file, "PACLEN 98"));
  // Once the first is gone the memory is free again.
  MemoryHarness third(file);
  EXPECT_EQ(third.drain().find("TNC memory"), std::string::npos);
  third.type("pacl 97");
  third.wait(2);
  EXPECT_TRUE(holds(file, "PACLEN 97"));
}

TEST(TncMemoryWrites, ComeAtMostOnceASecondAndOnceAtTheEnd) {
  Folder folder;
  const fs::path file = tncStateFile(folder.path, "");
  auto tnc = std::make_unique<MemoryHarness>(file);
  tnc->drain();
  tnc->type("pacl 10");
  EXPECT_TRUE(holds(file, "PACLEN 10")) << "the first change at once";
  std::set<std::string> seen;
  for (int i = 11; i <= 60; ++i) {
    tnc->type("pacl " + std::to_string(i));
    seen.insert(fileBytes(file));
    tnc->wait(0.019);
  }
  // 50 changes within the second after the first one's write: none written.
  EXPECT_EQ(seen.size(), 1u);
  EXPECT_FALSE(holds(file, "PACLEN 60"));
  tnc->wait(TncMemory::kWriteGap);
  EXPECT_TRUE(holds(file, "PACLEN 60"));
  tnc->type("pacl 61");
  EXPECT_TRUE(holds(file, "PACLEN 60")) << "a second has not passed";
  tnc.reset();
  EXPECT_TRUE(holds(file, "PACLEN 61")) << "the last change written at the end";
}

TEST(TncMemoryLinks, ALinkUnderAnyNameInTheFolderIsNeitherReadNorWrittenThrough) {
  Folder folder;
  const fs::path outside = folder.path / "outside";
  const fs::path state = folder.path / "state";
  fs::create_directories(state);
  const fs::path file = tncStateFile(state, "");
  const auto plantSecret = [&] { std::ofstream(outside, std::ios::binary | std::ios::trunc) << kSecret; };
  struct Case {
    const char* what;
    std::string name;  // where the link is put
    const char* note;  // in the sign-on
    bool written;      // the memory still written, the link replaced
  };
  const Case cases[] = {
      {"the memory itself", file.filename().string(), "a symbolic link, not read; factory settings", true},
      {"its lock", file.filename().string() + ".lock", "cannot be locked", false},
      {"the old fixed temporary", file.filename().string() + ".new", "", true},
      {"a temporary's name", file.filename().string() + ".AbC123", "", true},
  };
  for (const Case& c : cases) {
    fs::remove_all(state);
    fs::create_directories(state);
    plantSecret();
    fs::create_symlink(outside, state / c.name);
    {
      MemoryHarness tnc(file);
      const std::string banner = tnc.drain();
      EXPECT_EQ(banner.find("root:"), std::string::npos)
          << c.what << ": the link's content shown: " << banner;
      const std::string note = *c.note ? c.note : "TNC memory";
      EXPECT_EQ(banner.find(note) != std::string::npos, *c.note != 0) << c.what << ": " << banner;
      EXPECT_EQ(tnc.type("pacl"), "pacl\rPACLEN   128\rcmd:") << c.what;
      tnc.type("pacl 77");
      tnc.wait(2);
      tnc.type("pacl 78");
    }
    EXPECT_EQ(fileBytes(outside), kSecret) << c.what << ": written through";
    EXPECT_EQ(fs::is_regular_file(fs::symlink_status(file)), c.written) << c.what;
    if (c.written) {
      EXPECT_TRUE(holds(file, "PACLEN 78")) << c.what;
    }
  }
}

// Versions of a memory of many lines, each line naming its version, so that
// a file torn between two shows two numbers.
std::vector<std::string> version(int n) {
  std::vector<std::string> lines;
  for (int i = 0; i < 200; ++i)
    lines.push_back("BTEXT version " + std::to_string(n) + " line " + std::to_string(i));
  return lines;
}

TEST(TncMemoryCrash, AWriterKilledAtAnyMomentLeavesTheOldFileOrTheNewWhole) {
  Folder folder;
  const fs::path file = folder.path / "simulated.tnc";
  std::string problem;
  ASSERT_TRUE(writeTncMemory(file, version(0), problem)) << problem;
  std::string last = "BTEXT version 0";
  for (int round = 0; round < 30; ++round) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int n = 1;; ++n) {
        std::string why;
        writeTncMemory(file, version(round * 1000000 + n), why);
      }
    }
    // Killed once it has written at least one version, a little later each
    // round, so that the kill falls at every step of a write.
    const auto current = [&] {
      const TncMemoryText text = readTncMemory(file);
      return text.lines.empty() ? std::string()
                                : text.lines.front().substr(0, text.lines.front().find(" line "));
    };
    for (int i = 0; i < 10000 && current() == last; ++i) usleep(1000);
    usleep(useconds_t(round * 173));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    const TncMemoryText text = readTncMemory(file);
    ASSERT_EQ(text.problem, "");
    ASSERT_EQ(text.lines.size(), 200u) << "round " << round << ": a torn file";
    const std::string now = current();
    ASSERT_NE(now, last) << "round " << round << ": the writer got no version across in 10 s";
    for (size_t i = 0; i < text.lines.size(); ++i)
      ASSERT_EQ(text.lines[i], now + " line " + std::to_string(i)) << "round " << round << ": a torn file";
    last = now;
  }
  // A killed writer's temporaries go once a TNC takes the memory.
  TncMemory memory(file);
  size_t names = 0;
  for (const fs::directory_entry& e : fs::directory_iterator(folder.path)) names += e.path() != file;
  EXPECT_EQ(names, 1u) << "only the lock beside the memory";
}

}  // namespace
}  // namespace nodus::test
