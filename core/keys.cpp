// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

void dispatchKey(Nodus&) {}
void handleTypedKey(Nodus&) {}
void setTncClock(Nodus&) {}

}  // namespace nodus
