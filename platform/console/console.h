// The 80 x 25 text screen as a grid of cells (a CP850 byte and two colours),
// with the cursor, the current colours and the border, and the keyboard as DOS
// delivers it. The grid is the truth; a renderer shows it on a real terminal.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/wait_set.h"

namespace nodus {

struct Cell {
  uint8_t ch = ' ';
  uint8_t fg = 7;
  uint8_t bg = 1;
  bool operator==(const Cell&) const = default;
};

// DOS scan codes of the extended keys: what the PC keyboard delivered as NUL
// and this code.
namespace scan {
inline constexpr uint8_t f1 = 59;  // F1..F10 are 59..68
inline constexpr uint8_t f2 = 60;
inline constexpr uint8_t f3 = 61;
inline constexpr uint8_t f4 = 62;
inline constexpr uint8_t f5 = 63;
inline constexpr uint8_t f6 = 64;
inline constexpr uint8_t f7 = 65;
inline constexpr uint8_t f8 = 66;
inline constexpr uint8_t f9 = 67;
inline constexpr uint8_t f10 = 68;
inline constexpr uint8_t f11 = 133;
inline constexpr uint8_t f12 = 134;
inline constexpr uint8_t shiftF1 = 84;  // Shift-F1..F10 are 84..93
inline constexpr uint8_t ctrlF1 = 94;   // Ctrl-F1..F10 are 94..103
inline constexpr uint8_t altF1 = 104;   // Alt-F1..F10 are 104..113
inline constexpr uint8_t shiftF11 = 135;
inline constexpr uint8_t shiftF12 = 136;
inline constexpr uint8_t ctrlF11 = 137;
inline constexpr uint8_t ctrlF12 = 138;
inline constexpr uint8_t altF11 = 139;
inline constexpr uint8_t altF12 = 140;
inline constexpr uint8_t home = 71;
inline constexpr uint8_t up = 72;
inline constexpr uint8_t pgUp = 73;
inline constexpr uint8_t left = 75;
inline constexpr uint8_t right = 77;
inline constexpr uint8_t end = 79;
inline constexpr uint8_t down = 80;
inline constexpr uint8_t pgDn = 81;
inline constexpr uint8_t ins = 82;
inline constexpr uint8_t del = 83;
inline constexpr uint8_t alt1 = 120;  // Alt-1..Alt-9 are 120..128
inline constexpr uint8_t alt2 = 121;
inline constexpr uint8_t alt3 = 122;
inline constexpr uint8_t alt4 = 123;
inline constexpr uint8_t alt5 = 124;
inline constexpr uint8_t alt6 = 125;
inline constexpr uint8_t alt7 = 126;
inline constexpr uint8_t alt8 = 127;
inline constexpr uint8_t alt9 = 128;
inline constexpr uint8_t alt0 = 129;
// Alt and a letter: the letter key's own code, row by row of the keyboard.
inline constexpr uint8_t altQ = 16;
inline constexpr uint8_t altW = 17;
inline constexpr uint8_t altE = 18;
inline constexpr uint8_t altR = 19;
inline constexpr uint8_t altT = 20;
inline constexpr uint8_t altY = 21;
inline constexpr uint8_t altU = 22;
inline constexpr uint8_t altI = 23;
inline constexpr uint8_t altO = 24;
inline constexpr uint8_t altP = 25;
inline constexpr uint8_t altA = 30;
inline constexpr uint8_t altS = 31;
inline constexpr uint8_t altD = 32;
inline constexpr uint8_t altF = 33;
inline constexpr uint8_t altG = 34;
inline constexpr uint8_t altH = 35;
inline constexpr uint8_t altJ = 36;
inline constexpr uint8_t altK = 37;
inline constexpr uint8_t altL = 38;
inline constexpr uint8_t altZ = 44;
inline constexpr uint8_t altX = 45;
inline constexpr uint8_t altC = 46;
inline constexpr uint8_t altV = 47;
inline constexpr uint8_t altB = 48;
inline constexpr uint8_t altN = 49;
inline constexpr uint8_t altM = 50;
}  // namespace scan

// The program's number for an extended key (keyCode): F1 is 1, F10 is 10,
// Alt-1 is 62, cursor up 14 and down 22; an Alt-letter is below 0.
inline constexpr int32_t keyCodeOf(uint8_t scanCode) { return int32_t(scanCode) - 58; }

// An extended key as DOS delivers it: NUL and the scan code.
inline std::string extendedKey(uint8_t scanCode) { return std::string(1, '\0') + char(scanCode); }

class Console {
 public:
  static constexpr int kRows = 25;
  static constexpr int kCols = 80;

  Console();
  virtual ~Console() = default;

  // Writes bytes at the cursor. CR and LF start the next row, BEL beeps, BS
  // steps back, TAB goes to the next multiple of eight; every other byte is a
  // glyph. Writing past column 80 wraps, past row 25 scrolls.
  void print(std::string_view text);
  // Text followed by a line end, as a line of its own.
  void printLine(std::string_view text = {});
  void newLine();
  // Row and column counted from 1.
  void locate(int row, int col);
  int row() const { return row_; }
  int col() const { return col_; }
  // Blanks up to column n; beyond it, column n of the next row.
  void tabTo(int n);
  void clear();
  void setColor(int fg, int bg);
  void setForeground(int fg) { fg_ = uint8_t(fg & 15); }
  void setBackground(int bg) { bg_ = uint8_t(bg & 15); }
  void setBorder(int border) {
    border_ = uint8_t(border & 15);
    touch();
  }
  int foreground() const { return fg_; }
  int background() const { return bg_; }
  int border() const { return border_; }
  void showCursor(bool visible) {
    cursorVisible_ = visible;
    touch();
  }
  bool cursorVisible() const { return cursorVisible_; }
  // The least time between two frames on the device while the screen keeps
  // changing; a transfer asks for a few frames a second, the rest of the
  // program for kFrameInterval. What changed last is always drawn.
  static constexpr double kFrameInterval = 0.04;
  void setFrameInterval(double seconds) { frameInterval_ = seconds; }
  double frameInterval() const { return frameInterval_; }

  const Cell& cell(int row, int col) const { return grid_[row - 1][col - 1]; }
  // The characters of one row, 80 bytes.
  std::string rowText(int row) const;
  // Changes whenever anything on the screen changes; renderers compare it.
  uint64_t version() const { return version_; }

  // One key without waiting: empty, one byte, or NUL and the scan code.
  virtual std::string readKey() = 0;
  virtual void beep() = 0;
  // Shows the grid on the device, if there is one.
  virtual void refresh() {}
  // Adds what a rest must wake for: the terminal's descriptor, and the time
  // of a screen update or a key still held back.
  virtual void addWaits(WaitSet&) {}
  // Told what a rest on those waits found, once it is over.
  virtual void rested(const WaitSet&) {}

 protected:
  // Called after every change of the screen; a renderer may draw from here
  // while the program keeps writing without resting.
  virtual void changed() {}

 private:
  void touch() {
    ++version_;
    changed();
  }
  void put(uint8_t ch);
  void lineFeed();
  void scrollUp();

  std::array<std::array<Cell, kCols>, kRows> grid_{};
  int row_ = 1, col_ = 1;
  bool wrapPending_ = false;
  uint8_t fg_ = 7, bg_ = 1, border_ = 1;
  bool cursorVisible_ = true;
  double frameInterval_ = kFrameInterval;
  uint64_t version_ = 0;
};

}  // namespace nodus
