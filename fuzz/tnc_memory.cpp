// Fuzz target: the TNC's memory reader on any file content. Checks that it
// gives the lines a plain split would (CR LF taken as LF, a line too long
// left empty and counted), never more than it may hold, and that lines it
// gave, written back, read back the same.
#include "tnc/tnc2/tnc_memory.h"

#include <stdlib.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

// A file of the target's own, in a folder of its own.
const std::filesystem::path& scratch() {
  static const std::filesystem::path file = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nodus-fuzz-memory-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) broken("mkdtemp");
    return std::filesystem::path(tmpl) / "simulated.tnc";
  }();
  return file;
}

// The lines as the plainest reading gives them.
TncMemoryText model(const std::string& content) {
  TncMemoryText m;
  size_t at = 0;
  while (at < content.size() && m.lines.size() < 1000) {
    size_t end = content.find('\n', at);
    if (end == std::string::npos) end = content.size();
    std::string line = content.substr(at, end - at);
    if (line.size() > kTncMemoryLongestLine) {
      m.tooLong.push_back(m.lines.size() + 1);
      line.clear();
    } else if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    m.lines.push_back(line);
    at = end + 1;
  }
  return m;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string content(reinterpret_cast<const char*>(data), size);
  const std::filesystem::path& file = scratch();
  std::ofstream(file, std::ios::binary | std::ios::trunc) << content;
  const TncMemoryText read = readTncMemory(file);
  if (!read.problem.empty()) broken("a regular file not read: " + read.problem);
  const TncMemoryText expected = model(content);
  if (read.lines != expected.lines) broken("the lines read are not the file's lines");
  if (read.tooLong != expected.tooLong) broken("the lines too long are not those of the file");

  // Lines as the TNC writes them (no CR at the end: a CR ends a command),
  // written and read again, are the same.
  std::vector<std::string> lines;
  for (const std::string& line : read.lines)
    if (line.empty() || line.back() != '\r') lines.push_back(line);
  std::string problem;
  if (!writeTncMemory(file, lines, problem)) broken("the memory not written: " + problem);
  const TncMemoryText again = readTncMemory(file);
  if (again.lines != lines || !again.tooLong.empty()) broken("the lines written read back otherwise");
  return 0;
}
