// The verification as an SVG picture: CIEDE2000 per patch, the greys'
// tracking (C*ab per grey step), and the measured primaries against the
// profile's gamut on the CIE 1976 u'v' diagram; for a calibration's
// targets, the greys' luminance against the target tone curve and their
// balance (Δu'v' from the target white). Each drawn value carries
// its number as a data- attribute, so that a reader of the file can check
// it.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "tools/display/verify/calibration_verification.h"
#include "tools/display/verify/display_verification.h"

namespace zel::display {

// The chromaticities on the diagram (u', v'): red, green, blue, white.
struct GamutPoints {
  std::array<std::optional<colorimetry::Chromaticity>, 4> measured;  // nothing where the chart has no such patch
  std::array<std::optional<colorimetry::Chromaticity>, 4> expected;  // the profile's
};

// The measured patches at full red, green, blue and white, and the
// profile's colours for them.
GamutPoints gamutPoints(const Measurement& measurement, const ProfileColours& profile);

// `title` is shown as it stands (escaped).
std::string verificationPicture(const Verification& verification, const GamutPoints& gamut, const std::string& title);

// What one page shows: the frames of the profile's verification where it
// is given, the calibration's where it is given, one part under the other.
struct VerificationParts {
  const Verification* profile = nullptr;
  const GamutPoints* gamut = nullptr;  // with the profile's
  const CalibrationVerification* calibration = nullptr;
};

std::string verificationPicture(const VerificationParts& parts, const std::string& title);

}  // namespace zel::display
