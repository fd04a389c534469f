// PLACEHOLDER: not built yet; its issue replaces this file.
#include "bbs/bbs.h"

namespace nodus {

void disconnectLink(Nodus&) {}
void pause(Nodus&, int32_t) {}

}  // namespace nodus
