// PLACEHOLDER: not built yet; its issue replaces this file.
#include "bbs/bbs.h"

namespace nodus {

void bbsPrompt(Nodus&) {}
BbsNext readBbsLine(Nodus&) { return BbsNext::passEnds; }

}  // namespace nodus
