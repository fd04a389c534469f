// The real binary.
#include "figures.h"

namespace nodus::bench {
void measureBinary() {}
}  // namespace nodus::bench
