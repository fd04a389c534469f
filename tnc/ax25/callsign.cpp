// The call check shared by the command line and the TNC commands.
#include "tnc/ax25/callsign.h"

#include "base/text.h"

namespace nodus {

namespace {
bool letterOrDigit(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}
}  // namespace

std::string callProblem(std::string_view call) {
  const size_t dash = call.find('-');
  // Without a dash, `dash` is npos and substr takes the whole call.
  const std::string_view base = call.substr(0, dash);
  if (base.empty()) return "has no letters or digits before the SSID";
  for (char c : base)
    if (!letterOrDigit(c)) return "may hold only letters and digits before the -SSID";
  // Counted after the character check, so the number reported is purely letters and digits.
  if (base.size() > 6) return "has " + std::to_string(base.size()) + " letters and digits, at most 6";
  if (dash == std::string_view::npos) return {};
  const std::string_view ssid = call.substr(dash + 1);
  // The emptiness, length and digit tests come first, so stoi sees only one or two digits and
  // cannot throw: "07" passes, "16" fails.
  if (ssid.empty() || ssid.size() > 2 || ssid.find_first_not_of("0123456789") != std::string_view::npos ||
      std::stoi(std::string(ssid)) > 15)
    return "has an SSID that is not a number from 0 to 15";
  return {};
}

// Expects a call that callProblem accepts, since stoi throws when no number follows the dash.
std::string normalCall(std::string_view call) {
  std::string c = upperAscii(call);
  const size_t dash = c.find('-');
  // Compared as a number, so "-00" goes too, while "-07" stays as written.
  if (dash != std::string::npos && std::stoi(c.substr(dash + 1)) == 0) c.erase(dash);
  return c;
}

}  // namespace nodus
