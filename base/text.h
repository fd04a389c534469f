// Small text rules shared by every subsystem: number texts, number fields,
// reading a number from text, and capitals.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace nodus {

// " 1234" for 1234, "-5" for -5.
std::string numberText(int64_t n);
// A number printed directly: its number text and one blank.
std::string numberField(int64_t n);
// Skips leading blanks, takes digits up to the first other character; 0 when
// there is none. Saturates instead of overflowing.
int32_t readNumber(std::string_view text);
// Letters a to z become A to Z; every other byte stays.
std::string upperAscii(std::string_view text);
// Leading and trailing blanks removed.
std::string trimBlanks(std::string_view text);

}  // namespace nodus
