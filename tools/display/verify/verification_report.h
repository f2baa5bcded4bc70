// The verification as text for a person: the summary first, then the
// white, the greys and the worst patches.
#pragma once

#include <string>

#include "tools/display/verify/display_verification.h"

namespace zel::display {

// `worst` is how many of the largest differences are listed.
std::string verificationReport(const Verification& verification, std::size_t worst = 10);

}  // namespace zel::display
