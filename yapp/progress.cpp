// The red progress panel of a YAPP transfer and its two time helpers. Elapsed
// times run on the monotonic clock, so a transfer across midnight is measured.
// The panel is written after every packet; the terminal sees a few frames a
// second of it, the last always.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "base/text.h"
#include "yapp/yapp.h"

namespace nodus {

namespace {

// A real as the panel prints it: leading blank, up to seven significant
// digits, no trailing zeros, no 0 before the point (0.5 gives " .5").
std::string realText(float value) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.7g", double(value));
  std::string digits = buf;
  if (digits.rfind("0.", 0) == 0) digits.erase(0, 1);
  return " " + digits;
}

// While a transfer runs the screen reaches the terminal at most this often:
// the panel after every packet would otherwise cost a frame each.
constexpr double kTransferFrame = 0.25;

std::string padLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

void showProgress(Nodus& n) {
  TerminalState& t = n.st;
  Console& con = n.con;
  armWatchdog(n);
  if (!n.link.dcd()) {
    t.transferFailed = 1;
    con.printLine();
    con.printLine(" DISCONNESSO !!!!");
    return;
  }
  con.locate(1, 1);
  con.showCursor(false);
  con.setColor(7, 4);
  con.setBorder(1);
  if (t.panelDrawn == 0) {
    con.setFrameInterval(kTransferFrame);
    con.setColor(7, 1);
    con.clear();
    con.setColor(7, 4);
    con.printLine(std::string(720, ' '));
    t.panelDrawn = 1;
  }
  con.locate(2, 2);
  std::string header;
  if (!t.remoteCommand.empty()) header = t.remoteCommand + " --> ";
  header += t.transferLabel + " " + t.fileName + " Bytes" + numberField(t.fileLength) + " " +
            clockText(n.clock.now()) + "   ";
  con.printLine(header);
  con.printLine();

  const int32_t done = t.bytePosition - t.resumeOffset;
  const int32_t total = t.fileLength - t.resumeOffset;
  // Whole seconds, as the time of day counted them.
  const float elapsed = std::floor(float(n.clock.monotonicSeconds() - n.startMonotonic));
  // Nothing left to move (a resume at the very end) shows no figures either.
  if (t.fileLength < 1 || elapsed < 1 || done < 1 || total < 1) {
    con.setColor(7, 1);
    return;
  }
  // Hundredths of a percent in integers, so that 1024 of 5000 gives 20.48;
  // more than the size (never written, but counted) still shows 100.
  const int64_t hundredths = std::min<int64_t>(int64_t(done) * 10000 / total, 10000);
  const float percentage = float(hundredths) / 100;
  const int32_t baud = int32_t(std::floor(float(9 * done) / elapsed));
  const int64_t perSecond = int64_t(std::floor(float(done) / elapsed));
  const float remaining =
      std::floor(float(std::max(0, t.fileLength - t.bytePosition)) * elapsed / float(done));
  const char* trend = baud > t.previousBaud ? " >" : baud < t.previousBaud ? " <" : " =";

  std::string line = numberText(t.packetLength) + numberText(done) + numberText(total) + " " +
                     numberText(t.bytePosition - t.fileLength) + padLeft(realText(percentage), 6) + "%  in" +
                     formatMinSec(elapsed) + " " + numberField(baud) + "Bd =" + numberField(perSecond) +
                     "c/s " + "Manca" + formatMinSec(remaining) + trend + "   ";
  con.printLine(line);
  t.previousBaud = baud;

  con.printLine();
  con.print(" ");
  // Halves go to the even neighbour, so the two parts always fill 78 columns.
  const int filled = int(std::nearbyint(double(hundredths) * 78 / 10000));
  con.setColor(1, 6);
  con.print(std::string(filled, ' '));
  con.setColor(1, 7);
  con.printLine(std::string(78 - filled, ' '));
  con.setColor(7, 4);
  con.printLine();
  con.printLine(" 0%" + std::string(72, ' ') + "100%");
  con.setColor(7, 1);
  con.setBorder(1);
}

float timeOfDaySeconds(Nodus& n) {
  DateTime d = n.clock.now();
  return float(d.hour * 3600 + d.minute * 60 + d.second);
}

std::string formatMinSec(float seconds) {
  const float minutes = std::floor(seconds / 60);
  const int secs = int(std::floor(seconds - 60 * minutes));
  return numberText(int64_t(minutes)) + ":" + (secs < 10 ? "0" : "") + std::to_string(secs);
}

}  // namespace nodus
