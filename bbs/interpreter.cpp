// PLACEHOLDER: not built yet; its issue replaces this file.
#include "bbs/bbs.h"

namespace nodus {

BbsNext interpretBbsCommand(Nodus&) { return BbsNext::prompt; }

}  // namespace nodus
