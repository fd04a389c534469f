// What the TNC's parameters do for themselves: a path written as the TNC-2
// writes it.
#include "tnc/radio/tnc_settings.h"

namespace nodus {

std::string pathText(const Path& p) {
  std::string s = p.call;
  for (size_t i = 0; i < p.via.size(); ++i) s += (i == 0 ? " VIA " : ",") + p.via[i];
  return s;
}

}  // namespace nodus
