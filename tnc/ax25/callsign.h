// Amateur calls as the TNC takes them: one to six letters and digits, then
// an optional -SSID of 0 to 15. Checked once here for the command line, the
// MYcall and Connect commands and the radio sides.
#pragma once
#include <string>
#include <string_view>

namespace nodus {

// What is wrong with `call`, as a short English clause ("has 7 letters and
// digits, at most 6"); empty when it is a good call.
std::string callProblem(std::string_view call);
// The call in capitals, with "-0" dropped (the same station).
std::string normalCall(std::string_view call);

}  // namespace nodus
