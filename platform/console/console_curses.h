// The screen grid drawn on the user's terminal with ncurses: CGA colours,
// CP850 shown in the terminal's character set, only changed cells redrawn,
// and the terminal's keys decoded into DOS keys.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "platform/console/console.h"

struct screen;  // a curses screen (SCREEN)

namespace nodus {

// One thing the terminal delivered: a curses key code (KEY_F(1), KEY_UP ...)
// or a character (a Unicode code point).
struct TermInput {
  bool keyCode = false;
  uint32_t value = 0;
};

// The DOS keys for what the terminal delivered, in order: the F-keys (with
// Shift, Ctrl or Alt as xterm numbers them), the cursor keys, Home, End,
// PgUp, PgDn, Ins and Del as NUL and the PC's scan code; Esc + digit or
// letter as Alt-digit or Alt-letter; both backspaces as 8; Enter as 13 and
// Ctrl-J as 10; characters as CP850 bytes. On an 8-bit terminal a digit with
// the meta bit is an Alt-digit too. A trailing Esc is an Esc key: the caller
// keeps a fresh one back until the wait for what follows it is over.
std::vector<std::string> decodeKeys(const std::vector<TermInput>& input, bool eightBitMeta);

// The Unicode character drawn for a CP850 byte (1-31 and 127 as the DOS
// glyphs), and back: the CP850 byte of a typed character, -1 when none.
char32_t unicodeFromCp850(uint8_t b);
int cp850FromUnicode(char32_t c);

class CursesConsole final : public Console {
 public:
  // Takes the terminal (the user's, by default: TERM on standard output and
  // input); throws std::runtime_error when there is none.
  explicit CursesConsole(const char* terminalType = nullptr, std::FILE* out = stdout, std::FILE* in = stdin);
  ~CursesConsole() override;
  CursesConsole(const CursesConsole&) = delete;
  CursesConsole& operator=(const CursesConsole&) = delete;

  std::string readKey() override;
  void beep() override;
  void refresh() override;
  void addWaits(WaitSet& w) override;
  void rested(const WaitSet& w) override;
  // Gives the terminal back as it was; later calls do nothing.
  void restore();

 protected:
  void changed() override;

 private:
  static constexpr double kEscWait = 0.05;  // for the digit of an Alt-digit
  // A program busy with the link asks for a key per byte; the terminal is
  // read after each rest (refresh) and otherwise at most this often, so that
  // a busy loop does not make a system call per key check.
  static constexpr double kInputInterval = 0.01;

  void draw();
  void resized();
  // What werase() fills the terminal with.
  void fillBackground(int pair);
  void readInput();
  // Reads the terminal and decodes what came into keys_. Kept out of line so
  // that readKey's common case stays a few instructions.
  [[gnu::noinline]] void takeInput();
  int colourPair(int fg, int bg);
  uint32_t attributes(int fg, int bg);

  ::screen* screen_ = nullptr;
  int inFd_ = -1;  // the terminal's input, which the rests watch
  bool active_ = false;
  bool utf8_ = false;
  int colours_ = 0;  // 16, 8, or 0 for none
  std::vector<bool> pairReady_;
  std::array<wchar_t, 256> glyph_{};  // what each CP850 byte is drawn as

  int top_ = 0, left_ = 0;
  bool fits_ = false;
  bool frameDrawn_ = false;  // the border area, or the too-small notice
  std::array<std::array<Cell, kCols>, kRows> shown_{};
  bool shownValid_ = false;  // shown_ is what the terminal holds
  int shownBorder_ = -1;
  int cursorShown_ = -1;
  uint64_t drawnVersion_ = ~uint64_t(0);
  double lastDraw_ = 0;
  double changedAt_ = 0;  // the last change of the grid
  double lastRefresh_ = 0;

  bool rested_ = true;        // refresh() ran since the terminal was last read
  unsigned resizesRead_ = 0;  // resizesSoFar() when the terminal was last read
  double inputRead_ = 0;
  unsigned checks_ = 0;  // key checks, for reading the clock on every 16th
  std::vector<TermInput> pending_;
  bool typed_ = false;  // the terminal gave input since the last rest
  double escAt_ = 0;
  std::deque<std::string> keys_;
};

}  // namespace nodus
