// The terminal key decoder and the CP850 tables of the ncurses console, as
// tables of what the terminal delivers and the DOS keys that come out.
#define NCURSES_NOMACROS
#include <curses.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/clock.h"
#include "platform/console/console_curses.h"
#include "platform/wait_set.h"

namespace nodus::test {
namespace {

TermInput key(int code) { return {true, uint32_t(code)}; }
TermInput ch(uint32_t c) { return {false, c}; }
std::string ext(int scanCode) { return extendedKey(uint8_t(scanCode)); }

TEST(CursesKeys, DecodesTerminalInputIntoDosKeys) {
  struct Case {
    const char* what;
    std::vector<TermInput> in;
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"F1, F10, F11, F12",
       {key(KEY_F(1)), key(KEY_F(10)), key(KEY_F(11)), key(KEY_F(12))},
       {ext(59), ext(68), ext(133), ext(134)}},
      {"Shift-F1, Shift-F10, Shift-F12",
       {key(KEY_F(13)), key(KEY_F(22)), key(KEY_F(24))},
       {ext(84), ext(93), ext(136)}},
      {"Ctrl-F1, Ctrl-F10, Ctrl-F11",
       {key(KEY_F(25)), key(KEY_F(34)), key(KEY_F(35))},
       {ext(94), ext(103), ext(137)}},
      {"Alt-F1, Alt-F10, Alt-F12",
       {key(KEY_F(49)), key(KEY_F(58)), key(KEY_F(60))},
       {ext(104), ext(113), ext(140)}},
      {"Ctrl-Shift and Alt-Shift F-keys had no code", {key(KEY_F(37)), key(KEY_F(48)), key(KEY_F(61))}, {}},
      {"cursor keys",
       {key(KEY_UP), key(KEY_DOWN), key(KEY_LEFT), key(KEY_RIGHT)},
       {ext(72), ext(80), ext(75), ext(77)}},
      {"the editing keys",
       {key(KEY_HOME), key(KEY_END), key(KEY_PPAGE), key(KEY_NPAGE), key(KEY_IC), key(KEY_DC)},
       {ext(71), ext(79), ext(73), ext(81), ext(82), ext(83)}},
      {"keys without a PC code are dropped", {key(KEY_SLEFT), key(KEY_BTAB), key(KEY_MOUSE)}, {}},
      {"Alt-1, Alt-9, Alt-0 as Esc + digit",
       {ch(27), ch('1'), ch(27), ch('9'), ch(27), ch('0')},
       {ext(120), ext(128), ext(129)}},
      {"Alt-Q, Alt-P, Alt-A, Alt-L, Alt-Z, Alt-M as Esc + letter",
       {ch(27), ch('q'), ch(27), ch('p'), ch(27), ch('a'), ch(27), ch('l'), ch(27), ch('z'), ch(27), ch('m')},
       {ext(16), ext(25), ext(30), ext(38), ext(44), ext(50)}},
      {"Alt with a capital letter", {ch(27), ch('S')}, {ext(31)}},
      {"Esc then a sign, then Esc and a key",
       {ch(27), ch('['), ch(27), key(KEY_LEFT)},
       {"\x1b", "[", "\x1b", ext(75)}},
      {"a trailing Esc", {ch('a'), ch(27)}, {"a", "\x1b"}},
      {"two Esc then a digit", {ch(27), ch(27), ch('2')}, {"\x1b", ext(121)}},
      {"every backspace", {ch(127), ch(8), key(KEY_BACKSPACE)}, {"\b", "\b", "\b"}},
      {"Enter and keypad Enter are CR, Ctrl-J stays LF",
       {ch('\r'), key(KEY_ENTER), ch('\n')},
       {"\r", "\r", "\n"}},
      {"Ctrl-C is a key, NUL is none", {ch(3), ch(0)}, {"\x03"}},
      {"accented letters to CP850", {ch(0xE8), ch(0xE0), ch(0xC7), ch(0x20AC)}, {"\x8a", "\x85", "\x80"}},
      {"box drawing to CP850", {ch(0x2550), ch(0x2588)}, {"\xcd", "\xdb"}},
  };
  for (const Case& c : cases) EXPECT_EQ(decodeKeys(c.in, false), c.out) << c.what;
}

TEST(CursesKeys, MetaDigitsOnlyOnAnEightBitTerminal) {
  const std::vector<TermInput> in = {ch(0xB1), ch(0xB0), ch(0xE8)};
  EXPECT_EQ(decodeKeys(in, true), (std::vector<std::string>{ext(120), ext(129), "\x8a"}));
  // On a UTF-8 terminal the same code points are the characters ± ° è.
  EXPECT_EQ(decodeKeys(in, false), (std::vector<std::string>{"\xf1", "\xf8", "\x8a"}));
}

TEST(CursesKeys, Cp850RoundTripsThroughUnicode) {
  for (int b = 1; b < 256; ++b) {
    if (b == 20 || b == 21) continue;
    EXPECT_EQ(cp850FromUnicode(unicodeFromCp850(uint8_t(b))), b) << b;
  }
  // The DOS glyphs of 20 and 21 are also letters of the upper half.
  EXPECT_EQ(cp850FromUnicode(unicodeFromCp850(20)), 0xF4);
  EXPECT_EQ(cp850FromUnicode(unicodeFromCp850(21)), 0xF5);
  struct Glyph {
    uint8_t byte;
    char32_t unicode;
  };
  const Glyph glyphs[] = {{0, U' '},         {3, U'\u2665'}, {1, U'\u263A'},    {27, U'\u2190'},
                          {127, U'\u2302'},  {0x82, U'é'},   {0xB3, U'\u2502'}, {0xC9, U'\u2554'},
                          {0xD5, U'\u0131'}, {0xF8, U'°'},   {0xFF, U'\u00A0'}};
  for (const Glyph& g : glyphs) EXPECT_EQ(unicodeFromCp850(g.byte), g.unicode) << int(g.byte);
  EXPECT_EQ(cp850FromUnicode(U'\u20AC'), -1);  // the euro sign came after CP850
}

// A terminal on a pseudo-terminal: the console takes the slave side as the
// user's terminal would be taken, and the test types on the master side and
// reads what the console drew.
class PtyTerminal {
 public:
  explicit PtyTerminal(const char* type, int rows = 25, int cols = 80) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) throw std::runtime_error("no pty");
    resize(rows, cols);
    const int slave = ::open(ptsname(master_), O_RDWR | O_NOCTTY);
    out_ = ::fdopen(slave, "w");
    in_ = ::fdopen(::dup(slave), "r");
    // What the console draws is read away, so that it never fills the pty.
    drain_ = std::thread([this] {
      char buffer[4096];
      while (!stop_) {
        pollfd p{master_, POLLIN, 0};
        if (::poll(&p, 1, 20) <= 0) continue;
        const ssize_t got = ::read(master_, buffer, sizeof buffer);
        if (got <= 0) return;
        const std::lock_guard<std::mutex> lock(drawnLock_);
        drawn_.append(buffer, size_t(got));
      }
    });
    console_ = std::make_unique<CursesConsole>(type, out_, in_);
  }
  ~PtyTerminal() {
    console_.reset();
    stop_ = true;
    drain_.join();
    std::fclose(in_);
    std::fclose(out_);
    ::close(master_);
  }

  // Types the bytes and returns the next key the program reads, or nothing
  // after two seconds.
  std::string keyFor(std::string_view bytes) {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    return nextKey(std::chrono::seconds(2));
  }
  CursesConsole& console() { return *console_; }
  // The window's new size, as a terminal emulator sets it; the signal is the
  // caller's (this pty is nobody's controlling terminal).
  void resize(int rows, int cols) {
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(cols);
    ::ioctl(master_, TIOCSWINSZ, &size);
  }
  void type(std::string_view bytes) {
    EXPECT_EQ(::write(master_, bytes.data(), bytes.size()), ssize_t(bytes.size()));
  }
  // One rest of the program's idle wait, `seconds` at most.
  void rest(SystemClock& clock, double seconds) {
    console_->refresh();
    WaitSet w;
    console_->addWaits(w);
    w.wakeAt(clock.monotonicSeconds() + seconds);
    clock.rest(w);
    console_->rested(w);
  }
  // Whether the terminal has been sent `text`, waiting up to `seconds`.
  bool drew(std::string_view text, int seconds = 2) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(drawnLock_);
        if (drawn_.find(text) != std::string::npos) return true;
      }
      if (std::chrono::steady_clock::now() >= deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  std::string nextKey(std::chrono::milliseconds within) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      console_->refresh();
      std::string k = console_->readKey();
      if (!k.empty()) return k;
      ::poll(nullptr, 0, 2);
    }
    return {};
  }

 private:
  int master_ = -1;
  std::FILE* out_ = nullptr;
  std::FILE* in_ = nullptr;
  std::atomic<bool> stop_ = false;
  std::mutex drawnLock_;
  std::string drawn_;
  std::thread drain_;
  std::unique_ptr<CursesConsole> console_;
};

// Every key, as xterm and tmux send it (their terminfo entries; tmux sends
// the same to a pane whatever its type), through curses into the PC's codes.
TEST(CursesKeys, TerminalSequencesBecomeThePcKeys) {
  struct Key {
    std::string what, xterm, tmux, pc;
  };
  std::vector<Key> keys = {
      {"Left", "\033OD", "\033OD", ext(75)},
      {"Right", "\033OC", "\033OC", ext(77)},
      {"Up", "\033OA", "\033OA", ext(72)},
      {"Down", "\033OB", "\033OB", ext(80)},
      {"Home", "\033OH", "\033[1~", ext(71)},
      {"End", "\033OF", "\033[4~", ext(79)},
      {"PgUp", "\033[5~", "\033[5~", ext(73)},
      {"PgDn", "\033[6~", "\033[6~", ext(81)},
      {"Ins", "\033[2~", "\033[2~", ext(82)},
      {"Del", "\033[3~", "\033[3~", ext(83)},
      {"F11", "\033[23~", "\033[23~", ext(133)},
      {"F12", "\033[24~", "\033[24~", ext(134)},
      {"Enter", "\r", "\r", "\r"},
      {"Ctrl-J", "\n", "\n", "\n"},
      {"Backspace", "\177", "\177", "\b"},
      {"Ctrl-H", "\b", "\b", "\b"},
      {"Alt-7", "\0337", "\0337", ext(126)},
      {"Alt-0", "\0330", "\0330", ext(129)},
  };
  // F1-F4 end in a letter, F5-F10 in a number and "~"; a modifier goes
  // before the end: Shift 2, Ctrl 5, Alt 3.
  const std::string fEnds[10] = {"P", "Q", "R", "S", "15", "17", "18", "19", "20", "21"};
  for (int i = 0; i < 10; ++i) {
    const std::string& e = fEnds[i];
    const std::string f = "F" + std::to_string(i + 1);
    const std::string plain = i < 4 ? "\033O" + e : "\033[" + e + "~";
    keys.push_back({f, plain, plain, ext(59 + i)});
    for (auto [name, parameter, pcFirst] :
         {std::tuple{"Shift-", '2', 84}, {"Ctrl-", '5', 94}, {"Alt-", '3', 104}}) {
      const std::string seq =
          i < 4 ? "\033[1;" + std::string(1, parameter) + e : "\033[" + e + ";" + parameter + "~";
      keys.push_back({name + f, seq, seq, ext(pcFirst + i)});
    }
  }
  const uint8_t altLetters[26] = {30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,
                                  49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44};
  for (char letter = 'a'; letter <= 'z'; ++letter) {
    const std::string seq = std::string("\033") + letter;
    keys.push_back({std::string("Alt-") + letter, seq, seq, ext(altLetters[letter - 'a'])});
  }

  for (const char* type : {"xterm-256color", "tmux-256color", "screen-256color"}) {
    PtyTerminal terminal(type);
    const bool xterm = std::string_view(type).starts_with("xterm");
    for (const Key& k : keys) {
      EXPECT_EQ(terminal.keyFor(xterm ? k.xterm : k.tmux), k.pc) << type << ": " << k.what;
    }
    EXPECT_EQ(terminal.nextKey(std::chrono::milliseconds(100)), "") << type << ": a key too many";
  }
}

double monotonic() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// With a slow frame (a transfer's), a change right after a frame waits for
// the frame to be over: the rest is told to wake then, and what changed last
// reaches the terminal.
TEST(CursesFrames, ASlowFrameDrawsTheLastChangeWhenItIsOver) {
  constexpr double kFrame = 0.5;
  PtyTerminal terminal("xterm-256color");
  CursesConsole& con = terminal.console();
  con.setFrameInterval(kFrame);
  con.print("FIRSTFRAME");
  con.refresh();  // the first rest after output draws at once
  const double drawnAt = monotonic();
  ASSERT_TRUE(terminal.drew("FIRSTFRAME"));
  con.print("LASTSTATE");
  con.refresh();
  // Not drawn yet, unless the machine stalled past the frame meanwhile.
  if (monotonic() - drawnAt < kFrame * 0.8) {
    EXPECT_FALSE(terminal.drew("LASTSTATE", 0));
  }
  WaitSet w;
  con.addWaits(w);
  ASSERT_LT(w.deadline, WaitSet::kNever) << "no wake for the undrawn change";
  EXPECT_GE(w.deadline, drawnAt);
  EXPECT_LE(w.deadline, drawnAt + kFrame);
  while (monotonic() < w.deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  con.refresh();
  EXPECT_TRUE(terminal.drew("LASTSTATE"));
}

// A rest that found the terminal quiet spares the key check after it a read
// of the terminal; what a rest did find is still the very next key.
TEST(CursesRests, AKeyTypedDuringARestIsTheNextKeyAfterIt) {
  PtyTerminal terminal("xterm-256color");
  SystemClock clock;
  terminal.rest(clock, 0.05);
  EXPECT_EQ(terminal.console().readKey(), "");
  std::thread typist([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    terminal.type("a");
  });
  terminal.rest(clock, 5);
  typist.join();
  EXPECT_EQ(terminal.console().readKey(), "a");
}

// A lone Esc held back for its digit is the Esc key once its wait is over,
// though the rest that waited for it found the terminal quiet.
TEST(CursesRests, ALoneEscHeldBackComesAfterItsWaitThroughQuietRests) {
  PtyTerminal terminal("xterm-256color");
  SystemClock clock;
  terminal.type("\x1b");
  const double start = monotonic();
  std::string key;
  for (int i = 0; i < 20 && key.empty(); ++i) {
    key = terminal.console().readKey();
    if (key.empty()) terminal.rest(clock, 0.2);
  }
  EXPECT_EQ(key, "\x1b");
  EXPECT_LT(monotonic() - start, 1.5);
}

// A resize that came while the program was busy, its wake-up taken by some
// other rest, is still drawn though every rest after it finds the terminal
// quiet: the screen library hears of it in its handler, not on the terminal.
TEST(CursesRests, AResizeWhileBusyIsDrawnThoughTheRestsAfterItAreQuiet) {
  PtyTerminal terminal("xterm-256color", 20, 70);
  SystemClock clock;
  CursesConsole& con = terminal.console();
  con.print("LARGEENOUGH");
  terminal.rest(clock, 0.05);
  ASSERT_TRUE(terminal.drew("almeno 80 x 25"));
  terminal.resize(25, 80);
  std::raise(SIGWINCH);
  WaitSet other;  // a rest of a write held for room, say
  other.wakeAt(clock.monotonicSeconds());
  clock.rest(other);
  for (int i = 0; i < 10 && !terminal.drew("LARGEENOUGH", 0); ++i) {
    con.readKey();
    terminal.rest(clock, 0.05);
  }
  EXPECT_TRUE(terminal.drew("LARGEENOUGH"));
}

}  // namespace
}  // namespace nodus::test
