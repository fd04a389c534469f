// The end of nodus-tnc: its connections on the air ended as switching the
// TNC off would end them, waiting a bounded time for the stations' answers.
#pragma once
#include <functional>

#include "platform/clock.h"
#include "tnc/tnc2/software_tnc.h"

namespace nodus {

// How long the end waits for the connections on the air to go.
constexpr double kHangUpWait = 10;

// Services the TNC and rests until `ended` holds or `seconds` have passed;
// false on the time-out.
bool awaitOnAir(SoftwareTnc& tnc, Clock& clock, double seconds, const std::function<bool()>& ended);

}  // namespace nodus
