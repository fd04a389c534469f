// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

void checkCarrier(Nodus&) {}
void testDisconnect(Nodus&) {}

}  // namespace nodus
