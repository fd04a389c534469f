// PLACEHOLDER: not built yet; its issue replaces this file.
#include "bbs/bbs.h"

namespace nodus {

bool buildArchiveCommand(Nodus&) { return false; }
void sendBbsHelp(Nodus&) {}

}  // namespace nodus
