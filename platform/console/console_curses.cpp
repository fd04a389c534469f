// The ncurses renderer and keyboard: CP850 tables, the key decoder, colour
// pairs, drawing of changed cells in an 80 x 25 area, and the terminal's
// restoration.
#define NCURSES_NOMACROS
#define NCURSES_WIDECHAR 1
#include "platform/console/console_curses.h"

#include <curses.h>
#include <langinfo.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cwchar>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "platform/signals.h"

namespace nodus {

namespace {

// CP850 as Unicode; 0 is drawn blank, 1-31 and 127 are the DOS glyphs.
// clang-format off
constexpr char16_t kCp850[256] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 00
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 10
    0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029, 0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F,  // 20
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, 0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,  // 30
    0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045, 0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F,  // 40
    0x0050, 0x0051, 0x0052, 0x0053, 0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F,  // 50
    0x0060, 0x0061, 0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,  // 60
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D, 0x007E, 0x2302,  // 70
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,  // 80
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192,  // 90
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,  // A0
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, 0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510,  // B0
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4,  // C0
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, 0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580,  // D0
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, 0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4,  // E0
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, 0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0,  // F0
};
// clang-format on

// What a glyph becomes on a terminal that cannot show it.
wchar_t asciiFallback(char32_t u) {
  if (u == 0x2500 || u == 0x2550) return L'-';
  if (u == 0x2502 || u == 0x2551) return L'|';
  if (u >= 0x2500 && u < 0x2580) return L'+';
  if ((u >= 0x2580 && u < 0x25A0) || u == 0x25A0) return L'#';
  if (u == 0x00A0 || u == 0x00AD) return L' ';
  return L'?';
}

bool drawable(wchar_t wc) {
  if (wcwidth(wc) != 1) return false;
  char buf[MB_LEN_MAX];
  std::mbstate_t state{};
  return wcrtomb(buf, wc, &state) != size_t(-1);
}

double monotonicNow() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// A few milliseconds coarse, and several times cheaper: for the key check
// that a busy loop makes per byte.
double coarseNow() {
#ifdef CLOCK_MONOTONIC_COARSE
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC_COARSE, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
#else
  return monotonicNow();
#endif
}

// tmux sends Shift, Ctrl and Alt with an F-key as xterm does, whatever the
// terminal type inside it; a description without them (screen-256color)
// learns them here, under xterm's numbers.
void defineModifiedFKeys() {
  static constexpr const char* kFinals[12] = {"1;%dP",  "1;%dQ",  "1;%dR",  "1;%dS",  "15;%d~", "17;%d~",
                                              "18;%d~", "19;%d~", "20;%d~", "21;%d~", "23;%d~", "24;%d~"};
  struct Modifier {
    int parameter, firstKey;
  };
  for (Modifier m : {Modifier{2, 13}, Modifier{5, 25}, Modifier{3, 49}}) {
    for (int i = 0; i < 12; ++i) {
      char sequence[16] = "\033[";
      std::snprintf(sequence + 2, sizeof sequence - 2, kFinals[i], m.parameter);
      if (key_defined(sequence) == 0) define_key(sequence, KEY_F(m.firstKey + i));
    }
  }
}

// CGA colour numbers onto the curses ones (brown is yellow without bold).
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

}  // namespace

char32_t unicodeFromCp850(uint8_t b) { return kCp850[b]; }

int cp850FromUnicode(char32_t c) {
  if (c < 0x80) return int(c);
  // The letters first: the glyphs of 20 and 21 (pilcrow, section) are there too.
  for (int b = 127; b < 256; ++b)
    if (kCp850[b] == c) return b;
  for (int b = 1; b < 32; ++b)
    if (kCp850[b] == c) return b;
  return -1;
}

namespace {

// The PC's code for a curses key code; 0 for a key the PC had no code for.
uint8_t scanCodeOf(uint32_t code) {
  struct Key {
    int curses;
    uint8_t scanCode;
  };
  static constexpr Key kKeys[] = {
      {KEY_UP, scan::up},     {KEY_DOWN, scan::down}, {KEY_LEFT, scan::left},  {KEY_RIGHT, scan::right},
      {KEY_HOME, scan::home}, {KEY_END, scan::end},   {KEY_PPAGE, scan::pgUp}, {KEY_NPAGE, scan::pgDn},
      {KEY_IC, scan::ins},    {KEY_DC, scan::del},
  };
  for (const Key& k : kKeys)
    if (code == unsigned(k.curses)) return k.scanCode;
  // F-keys as xterm and tmux number them: F13 is Shift-F1, F25 Ctrl-F1 and
  // F49 Alt-F1. Ctrl-Shift (F37 on) and Alt-Shift (F61 on) had no codes.
  struct FRange {
    int first;
    uint8_t toF10, f11, f12;
  };
  static constexpr FRange kRanges[] = {{1, scan::f1, scan::f11, scan::f12},
                                       {13, scan::shiftF1, scan::shiftF11, scan::shiftF12},
                                       {25, scan::ctrlF1, scan::ctrlF11, scan::ctrlF12},
                                       {49, scan::altF1, scan::altF11, scan::altF12}};
  for (const FRange& r : kRanges) {
    const int n = int(code) - KEY_F(r.first);
    if (n >= 0 && n < 10) return uint8_t(r.toF10 + n);
    if (n == 10) return r.f11;
    if (n == 11) return r.f12;
  }
  return 0;
}

// Alt and a letter or a digit, as the PC coded them; 0 for any other character.
uint8_t altScanCode(uint32_t c) {
  static constexpr uint8_t kLetters[26] = {
      scan::altA, scan::altB, scan::altC, scan::altD, scan::altE, scan::altF, scan::altG,
      scan::altH, scan::altI, scan::altJ, scan::altK, scan::altL, scan::altM, scan::altN,
      scan::altO, scan::altP, scan::altQ, scan::altR, scan::altS, scan::altT, scan::altU,
      scan::altV, scan::altW, scan::altX, scan::altY, scan::altZ};
  if (c == '0') return scan::alt0;
  if (c >= '1' && c <= '9') return uint8_t(scan::alt1 + c - '1');
  if (c >= 'a' && c <= 'z') return kLetters[c - 'a'];
  if (c >= 'A' && c <= 'Z') return kLetters[c - 'A'];
  return 0;
}

}  // namespace

std::vector<std::string> decodeKeys(const std::vector<TermInput>& input, bool eightBitMeta) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < input.size(); ++i) {
    const TermInput in = input[i];
    if (in.keyCode) {
      if (uint8_t scanCode = scanCodeOf(in.value))
        keys.push_back(extendedKey(scanCode));
      else if (in.value == unsigned(KEY_BACKSPACE))
        keys.emplace_back("\b");
      else if (in.value == unsigned(KEY_ENTER))
        keys.emplace_back("\r");
      continue;  // keys the PC had no code for are dropped
    }
    const uint32_t c = in.value;
    const bool altFollows = c == 27 && i + 1 < input.size() && !input[i + 1].keyCode;
    if (uint8_t alt = altFollows ? altScanCode(input[i + 1].value) : 0) {
      keys.push_back(extendedKey(alt));
      ++i;
    } else if (c == 127 || c == 8) {
      keys.emplace_back("\b");
    } else if (eightBitMeta && c >= 0xB0 && c <= 0xB9) {
      keys.push_back(extendedKey(altScanCode(c - 0x80)));
    } else if (int b = cp850FromUnicode(c); b > 0) {  // a typed NUL would pose as an extended key
      keys.emplace_back(1, char(b));
    }
  }
  return keys;
}

// --- the terminal

CursesConsole::CursesConsole(const char* terminalType, std::FILE* out, std::FILE* in) {
  // Only the character set follows the user's locale: numbers keep their dot.
  std::setlocale(LC_CTYPE, "");
  utf8_ = std::string_view(nl_langinfo(CODESET)) == "UTF-8";
  screen_ = newterm(terminalType, out, in);
  if (!screen_) throw std::runtime_error("no usable terminal (is TERM set?)");
  inFd_ = fileno(in);
  // Until its screen has once been left and taken again, ncurses writes to
  // the terminal at every cursor move; left before the first frame, it
  // gathers each frame into one write.
  endwin();
  active_ = true;
  wakeOnResize();
  raw();  // Ctrl-C, Ctrl-S and the like are keys for the program
  noecho();
  nonl();
  keypad(stdscr, TRUE);
  nodelay(stdscr, TRUE);
  meta(stdscr, TRUE);
  scrollok(stdscr, FALSE);
  set_escdelay(25);
  defineModifiedFKeys();
  typeahead(-1);  // a key waiting must not cut a screen update short
  if (has_colors() && start_color() == OK) {
    colours_ = COLORS >= 16 && COLOR_PAIRS > 256 ? 16 : 8;
    pairReady_.assign(size_t(colours_ * colours_ + 1), false);
  }
  for (int b = 0; b < 256; ++b) {
    const char32_t u = unicodeFromCp850(uint8_t(b));
    glyph_[size_t(b)] = drawable(wchar_t(u)) ? wchar_t(u) : asciiFallback(u);
  }
  resized();
}

void CursesConsole::restore() {
  if (!active_) return;
  active_ = false;
  curs_set(1);
  endwin();
}

CursesConsole::~CursesConsole() {
  restore();
  delscreen(screen_);
}

int CursesConsole::colourPair(int fg, int bg) {
  if (colours_ == 0) return 0;
  if (colours_ == 8) {
    fg &= 7;
    bg &= 7;
  }
  const int pair = 1 + fg * colours_ + bg;
  if (!pairReady_[size_t(pair)]) {
    auto colour = [&](int c) { return short(kCursesColour[c & 7] + (c & 8)); };
    init_pair(short(pair), colour(fg), colour(bg));
    pairReady_[size_t(pair)] = true;
  }
  return pair;
}

uint32_t CursesConsole::attributes(int fg, int bg) {
  // Without sixteen colours the bright ones are bold; without colour at all
  // a light background is shown reversed.
  uint32_t a = A_NORMAL;
  if (colours_ != 16 && fg >= 8) a |= A_BOLD;
  if (colours_ == 0 && (bg & 7) == 7) a |= A_REVERSE;
  return a;
}

void CursesConsole::fillBackground(int pair) {
  const wchar_t blank[2] = {L' ', 0};
  cchar_t cc;
  setcchar(&cc, blank, A_NORMAL, short(pair), nullptr);
  wbkgrndset(stdscr, &cc);
}

void CursesConsole::resized() {
  int height = 0, width = 0;
  getmaxyx(stdscr, height, width);
  fits_ = height >= kRows && width >= kCols;
  top_ = fits_ ? (height - kRows) / 2 : 0;
  left_ = fits_ ? (width - kCols) / 2 : 0;
  frameDrawn_ = false;
  shownValid_ = false;
  draw();
}

void CursesConsole::changed() {
  if (!active_) return;
  // The coarse clock: a panel makes a score of changes a packet.
  changedAt_ = coarseNow();
  if (changedAt_ - lastDraw_ >= frameInterval()) draw();
}

void CursesConsole::refresh() {
  rested_ = true;
  // Keys typed while a routine does not read them are taken off the terminal
  // here, or the rest that follows would wake at once and spin; a routine
  // that has just looked for a key leaves nothing to take.
  if (active_ && coarseNow() - inputRead_ >= kInputInterval) readInput();
  // A link that wakes the program for every byte would otherwise draw every
  // byte; what changed within a frame waits for the next rest, which comes
  // within the few milliseconds of an idle wait. The first rest after a run
  // of output without rests draws at once: no later rest may come.
  const double now = monotonicNow();
  const bool settled = now - lastRefresh_ >= frameInterval() || now - lastDraw_ >= frameInterval();
  lastRefresh_ = now;
  if (!active_ || (version() == drawnVersion_ && frameDrawn_)) return;
  if (!frameDrawn_ || settled) draw();
}

void CursesConsole::addWaits(WaitSet& w) {
  if (!active_) return;
  w.watch(inFd_);
  // Keys that refresh() took off the terminal are seen by the caller first.
  if (std::exchange(typed_, false)) w.wakeAt(0);
  // What refresh() left undrawn is drawn once the frame is over.
  if (version() != drawnVersion_ || !frameDrawn_) w.wakeAt(lastDraw_ + frameInterval());
  // A lone Esc held back by readKey becomes the Esc key when no digit
  // follows in time; one that is older already is taken at the next check.
  if (!pending_.empty() && !pending_.back().keyCode && pending_.back().value == 27 &&
      escAt_ + kEscWait > monotonicNow())
    w.wakeAt(escAt_ + kEscWait);
}

void CursesConsole::rested(const WaitSet& w) {
  // A rest that watched the terminal and found it quiet has read it: the key
  // check after it need not ask the terminal again. Keys taken off it and
  // not decoded yet (a lone Esc held back among them) still are, and so is
  // a resize the terminal has not been read for. A terminal that hung up
  // ends the program as SIGHUP does.
  if (!active_) return;
  const auto p = std::find_if(w.fds.begin(), w.fds.end(), [&](const pollfd& f) { return f.fd == inFd_; });
  if (p == w.fds.end()) return;
  if (p->revents & (POLLHUP | POLLERR | POLLNVAL)) requestTermination();
  if (!w.looked || p->revents != 0 || !pending_.empty() || resizesSoFar() != resizesRead_) return;
  rested_ = false;
  inputRead_ = coarseNow();
}

void CursesConsole::draw() {
  lastDraw_ = monotonicNow();
  drawnVersion_ = version();
  if (!fits_) {
    if (!frameDrawn_) {
      int height = 0, width = 0;
      getmaxyx(stdscr, height, width);
      fillBackground(0);
      werase(stdscr);
      const std::string notice = "NODUS ha bisogno di un terminale di almeno 80 x 25 (ora " +
                                 std::to_string(width) + " x " + std::to_string(height) + ")";
      mvwaddnstr(stdscr, 0, 0, notice.c_str(), width);
      curs_set(0);
      cursorShown_ = 0;
      frameDrawn_ = true;
      wrefresh(stdscr);
    }
    return;
  }
  if (!frameDrawn_ || shownBorder_ != border()) {
    // The area around the screen takes the border colour.
    fillBackground(colourPair(border(), border()));
    werase(stdscr);
    shownBorder_ = border();
    shownValid_ = false;
    frameDrawn_ = true;
  }
  for (int r = 0; r < kRows; ++r) {
    for (int c = 0; c < kCols; ++c) {
      const Cell& cell = this->cell(r + 1, c + 1);
      Cell& was = shown_[size_t(r)][size_t(c)];
      if (shownValid_ && cell == was) continue;
      const wchar_t text[2] = {glyph_[cell.ch], 0};
      cchar_t cc;
      setcchar(&cc, text, attributes(cell.fg, cell.bg), short(colourPair(cell.fg, cell.bg)), nullptr);
      mvwadd_wch(stdscr, top_ + r, left_ + c, &cc);
      was = cell;
    }
  }
  shownValid_ = true;
  const int visible = cursorVisible() ? 1 : 0;
  if (visible != cursorShown_) {
    curs_set(visible);
    cursorShown_ = visible;
  }
  wmove(stdscr, top_ + row() - 1, left_ + col() - 1);
  wrefresh(stdscr);
}

void CursesConsole::beep() {
  if (active_) ::beep();
}

void CursesConsole::readInput() {
  resizesRead_ = resizesSoFar();
  wint_t ch = 0;
  for (;;) {
    const int got = wget_wch(stdscr, &ch);
    if (got == ERR) return;
    if (got == KEY_CODE_YES && ch == KEY_RESIZE) {
      resized();
      continue;
    }
    pending_.push_back({got == KEY_CODE_YES, uint32_t(ch)});
    typed_ = true;
    if (got != KEY_CODE_YES && ch == 27) escAt_ = monotonicNow();
  }
}

std::string CursesConsole::readKey() {
  // The check a busy loop makes per byte stays small: no key queued and no
  // reason to read the terminal returns at once.
  if (!active_) return {};
  if (keys_.empty()) {
    // Even the coarse clock is read only on every 16th check between rests;
    // a loop that writes to the screen (the panel after each packet, a sent
    // line) brings its own time, so that a slow loop without rests, such as a
    // send held by the link, still sees Esc at its next check.
    if (!rested_ && changedAt_ - inputRead_ < kInputInterval &&
        ((++checks_ & 15) != 0 || coarseNow() - inputRead_ < kInputInterval))
      return {};
    takeInput();
  }
  if (keys_.empty()) return {};
  std::string k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void CursesConsole::takeInput() {
  rested_ = false;
  inputRead_ = coarseNow();
  readInput();
  // A fresh lone Esc may still become Alt-digit.
  const bool holdEsc = !pending_.empty() && !pending_.back().keyCode && pending_.back().value == 27 &&
                       monotonicNow() - escAt_ < kEscWait;
  std::vector<TermInput> ready(pending_.begin(), pending_.end() - (holdEsc ? 1 : 0));
  pending_.erase(pending_.begin(), pending_.end() - (holdEsc ? 1 : 0));
  for (std::string& k : decodeKeys(ready, !utf8_)) keys_.push_back(std::move(k));
}

}  // namespace nodus
