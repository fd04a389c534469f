// PLACEHOLDER: not built yet; its issue replaces this file.
#include "tools/tools.h"

namespace nodus {

void hexAnalyser(Nodus&) {}
void listTransferFile(Nodus&) {}

}  // namespace nodus
