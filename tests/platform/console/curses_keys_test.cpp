// The terminal key decoder and the CP850 tables of the ncurses console, as
// tables of what the terminal delivers and the DOS keys that come out.
#define NCURSES_NOMACROS
#include <curses.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console/console_curses.h"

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
      {"F1 and F10", {key(KEY_F(1)), key(KEY_F(10))}, {ext(59), ext(68)}},
      {"F11 has no DOS code", {key(KEY_F(11)), key(KEY_LEFT)}, {}},
      {"cursor keys", {key(KEY_UP), key(KEY_DOWN)}, {ext(72), ext(80)}},
      {"Alt-1, Alt-9, Alt-0 as Esc + digit",
       {ch(27), ch('1'), ch(27), ch('9'), ch(27), ch('0')},
       {ext(120), ext(128), ext(129)}},
      {"Esc alone, then a letter", {ch(27), ch('s')}, {"\x1b", "s"}},
      {"a trailing Esc", {ch('a'), ch(27)}, {"a", "\x1b"}},
      {"two Esc then a digit", {ch(27), ch(27), ch('2')}, {"\x1b", ext(121)}},
      {"every backspace", {ch(127), ch(8), key(KEY_BACKSPACE)}, {"\b", "\b", "\b"}},
      {"every Enter", {ch('\r'), ch('\n'), key(KEY_ENTER)}, {"\r", "\r", "\r"}},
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

}  // namespace
}  // namespace nodus::test
