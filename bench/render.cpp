// Received text on a real terminal.
#include "figures.h"

namespace nodus::bench {
void measureRendering() {}
}  // namespace nodus::bench
