// The log's lines, each with the program's name, flushed as written so that
// the operator (and a test reading the log) sees each at once.
#include "tncd/serve_log.h"

#include <iostream>

namespace nodus {

void ServeLog::line(const std::string& text) const { std::cerr << "nodus-tnc: " << text << std::endl; }

}  // namespace nodus
