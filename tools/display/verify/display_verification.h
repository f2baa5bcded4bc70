// A display's measurement checked against a profile: each patch's CIEDE2000
// from the colour the profile expects, the greys' neutrality and gamma, the
// white's temperature and luminance, and the contrast.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"
#include "tools/display/profile/profile_colours.h"

namespace zel::display {

struct PatchDeltaE {
  std::string id;
  Rgb rgb;
  double deltaE;  // CIEDE2000, measured and expected each relative to its white
};

struct GreyStep {
  double level;   // percent, the grey's R = G = B
  double chroma;  // C*ab of the measured grey relative to the measured white: 0 is neutral
};

struct Verification {
  std::vector<PatchDeltaE> patches;  // in the measurement's order
  double averageDeltaE;
  double percentile95DeltaE;  // nearest rank: the ceil(0.95 n)-th smallest
  double maximumDeltaE;
  std::vector<GreyStep> greys;  // by level
  // The exponent of Y = level^gamma through the greys between black and
  // white (black subtracted, least squares in log-log); nothing without
  // such greys.
  std::optional<double> gamma;
  colorimetry::Cct whiteCct;
  double whiteLuminance;  // cd/m² when luminanceKnown, else the file's 100
  bool luminanceKnown;
  std::optional<double> contrast;  // white Y / black Y; nothing without a black above 0
};

// Refused: a measurement without a white (RGB 100 100 100) whose X, Y and
// Z are positive.
tools::Outcome<Verification> verifyDisplay(const Measurement& measurement, const ProfileColours& profile);

// The nearest-rank percentile (0 < percent <= 100) of values; 0 for none.
double nearestRankPercentile(std::vector<double> values, double percent);

}  // namespace zel::display
