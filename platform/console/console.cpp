// The screen grid and its DOS-like text output rules.
#include "platform/console/console.h"

namespace nodus {

// During construction the changed() that clear() reaches is this class's empty one, so no renderer
// draws before it is built.
Console::Console() { clear(); }

void Console::print(std::string_view text) {
  for (char c : text) put(uint8_t(c));
  touch();
}

void Console::printLine(std::string_view text) {
  print(text);
  newLine();
}

void Console::newLine() {
  wrapPending_ = false;
  col_ = 1;
  lineFeed();
  touch();
}

void Console::put(uint8_t ch) {
  switch (ch) {
    // Each of the two starts a row, so a CR LF pair moves down two.
    case 13:
    case 10:
      wrapPending_ = false;
      col_ = 1;
      lineFeed();
      return;
    case 7:
      beep();
      return;
    case 8:
      wrapPending_ = false;
      if (col_ > 1) --col_;
      return;
    case 9: {
      // Columns 1 to 8 give 9; from 73 on it gives 81, past the edge, which becomes a line end.
      int next = ((col_ - 1) / 8 + 1) * 8 + 1;
      if (wrapPending_ || next > kCols) {
        put(13);
        return;
      }
      while (col_ < next) put(' ');
      return;
    }
    default:
      break;
  }
  if (wrapPending_) {
    wrapPending_ = false;
    col_ = 1;
    lineFeed();
  }
  grid_[row_ - 1][col_ - 1] = Cell{ch, fg_, bg_};
  // The cursor stays on column 80 until the next glyph, so a full row followed by a line end moves
  // down once, not twice.
  if (col_ == kCols)
    wrapPending_ = true;
  else
    ++col_;
}

void Console::lineFeed() {
  if (row_ == kRows)
    scrollUp();
  else
    ++row_;
}

void Console::scrollUp() {
  for (int r = 0; r + 1 < kRows; ++r) grid_[r] = grid_[r + 1];
  grid_[kRows - 1].fill(Cell{' ', fg_, bg_});
}

void Console::locate(int row, int col) {
  row_ = row < 1 ? 1 : row > kRows ? kRows : row;
  col_ = col < 1 ? 1 : col > kCols ? kCols : col;
  wrapPending_ = false;
  touch();
}

void Console::tabTo(int n) {
  if (n < 1) n = 1;
  if (n > kCols) n = kCols;
  if (wrapPending_ || col_ > n) {
    newLine();
    // The cells skipped here keep what they hold, unlike those blanked below.
    col_ = n;
  } else {
    while (col_ < n) put(' ');
  }
  touch();
}

void Console::clear() {
  for (auto& r : grid_) r.fill(Cell{' ', fg_, bg_});
  row_ = col_ = 1;
  wrapPending_ = false;
  touch();
}

void Console::setColor(int fg, int bg) {
  fg_ = uint8_t(fg & 15);
  bg_ = uint8_t(bg & 15);
}

// The row must be 1 to 25: it is not checked or clamped as in locate().
std::string Console::rowText(int row) const {
  std::string s(kCols, ' ');
  for (int c = 0; c < kCols; ++c) s[c] = char(grid_[row - 1][c].ch);
  return s;
}

}  // namespace nodus
