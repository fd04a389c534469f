// PLACEHOLDER: not built yet; its issue replaces this file.
#include "yapp/yapp.h"

namespace nodus {

void showProgress(Nodus&) {}
float timeOfDaySeconds(Nodus&) { return 0; }
std::string formatMinSec(float) { return {}; }

}  // namespace nodus
