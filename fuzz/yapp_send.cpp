// Fuzz target: a YAPP send answered with arbitrary bytes, started with F4 in
// terminal mode or by a station's YD or YH in BBS mode. Beside crashes it
// checks that the file sent is left as it was, that no data byte goes out
// that is not the file's own at its position, and that nothing outside the
// BBS folder reaches the station.
#include "app/app.h"
#include "core/core.h"
#include "world.h"

using namespace nodus;
using namespace nodus::fuzz;

namespace {

enum class Start { key, fetch, archive, count };

// The data bytes of the DT packets that follow the header of `name`.
std::string dataSent(const std::string& sent, const std::string& name) {
  std::string data;
  size_t at = sent.find(name + '\0');
  if (at == std::string::npos || at < 2) return data;
  at += uint8_t(sent[at - 1]);  // past the header data
  // Only DT packets (STX, length) carry data; the texts and packets of the
  // end phase begin with other bytes.
  while (at + 1 < sent.size() && sent[at] == '\x02') {
    size_t length = uint8_t(sent[at + 1]);
    if (length == 0) length = 256;
    data += sent.substr(at + 2, length);
    at += 2 + length;
  }
  return data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World& w = world();
  Input in(data, size);
  const auto start = Start(in.byte() % uint8_t(Start::count));
  const size_t pace = in.byte() % 16;
  const auto ending = Ending(in.byte() % 3);
  const size_t fileSize = size_t(in.byte()) * 16 + in.byte() % 16;
  const std::string content = pattern(fileSize, 3);

  w.reset({{"TT/SEND.BIN", content}, {"0.lzh", content}});
  Nodus& n = *w.nodus;
  std::string station;
  if (start == Start::key) {
    w.con->press(extendedKey(scan::f1 + 3));
    w.con->type("Y\r\rC:\\TT\\SEND.BIN\r");
  } else {
    // As F8 leaves them with its default folder.
    n.st.bbsMode = 1;
    n.st.bbsDir = "c:\\tt\\";
    station = start == Start::fetch ? "YD SEND.BIN\r" : "YH\r";
  }
  w.script(station + in.rest(), pace, ending);
  w.run([](Nodus& nn) { mainLoop(nn); });

  w.checkOutsideUntouched();
  w.checkNoOutsideSecret();
  w.checkNoDescriptorLeft();
  if (start != Start::key) w.checkNotSent(kDrivePrivate);
  if (w.driveNow().at(w.bbs / "SEND.BIN") != content) broken("the file sent was changed");

  // The first send: its data must be a piece of the file (the station's
  // later lines may start other sends).
  std::string sentData = dataSent(w.link->sent, start == Start::archive ? "0.lzh" : "SEND.BIN");
  if (sentData.size() > content.size()) broken("more data sent than the file holds");
  if (!sentData.empty() && content.find(sentData) == std::string::npos)
    broken("data sent that is not the file's");
  return 0;
}
