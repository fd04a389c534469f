// PLACEHOLDER: not built yet; its issue replaces this file.
#include "core/core.h"

namespace nodus {

void addToReview(Nodus&) {}
void checkRollover(Nodus&) {}
void checkAlarm(Nodus&) {}
void showReview(Nodus&) {}
void askBuffers(Nodus&) {}
void askAlarm(Nodus&) {}

}  // namespace nodus
