// Number texts and capitals as the program writes and reads them.
#include "base/text.h"

#include <limits>

namespace nodus {

std::string numberText(int64_t n) {
  std::string text(n < 0 ? 0 : 1, ' ');  // the blank a positive sign stands in
  return text += std::to_string(n);
}

std::string numberField(int64_t n) { return numberText(n) + " "; }

int32_t readNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  }
  return int32_t(value);
}

std::string upperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return out;
}

std::string trimBlanks(std::string_view text) {
  size_t b = text.find_first_not_of(' ');
  if (b == std::string_view::npos) return {};
  size_t e = text.find_last_not_of(' ');
  return std::string(text.substr(b, e - b + 1));
}

}  // namespace nodus
