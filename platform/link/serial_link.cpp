// What all links share: reading the speed out of the settings text.
#include "platform/link/serial_link.h"

namespace nodus {

long speedFromSettings(const std::string& settings) {
  size_t colon = settings.find(':');
  size_t i = colon == std::string::npos ? 0 : colon + 1;
  long speed = 0;
  bool any = false;
  for (; i < settings.size() && settings[i] >= '0' && settings[i] <= '9'; ++i) {
    speed = speed * 10 + (settings[i] - '0');
    any = true;
    if (speed > 100000000) return 0;
  }
  if (!any || (i < settings.size() && settings[i] != ',')) return 0;
  return speed;
}

}  // namespace nodus
