// nodus-tnc's log: one line to stderr for each client, connection and
// change of the radio side, and more with -v.
#pragma once
#include <string>

namespace nodus {

struct ServeLog {
  bool verbose = false;
  // One line to stderr; `detail` lines only with -v.
  void line(const std::string& text) const;
  void detail(const std::string& text) const {
    if (verbose) line(text);
  }
};

}  // namespace nodus
