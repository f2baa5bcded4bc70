// The verification as text for a person: the summary first, then the
// white, the greys and the worst patches.
#pragma once

#include <string>

#include "tools/display/verify/calibration_verification.h"
#include "tools/display/verify/display_verification.h"

namespace zel::display {

// `worst` is how many of the largest differences are listed.
std::string verificationReport(const Verification& verification, std::size_t worst = 10);

// The calibration's verification: the targets as given (`source` names the
// file they were read from, empty for a command line's), the white, the
// black, a row per grey step and the worst of the greys judged.
std::string calibrationReport(const CalibrationVerification& verification, const TargetTexts& given,
                              const std::string& source);

}  // namespace zel::display
