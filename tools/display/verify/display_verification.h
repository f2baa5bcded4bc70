// A display's measurement checked against a profile: each patch's CIEDE2000
// from the colour the profile expects, the greys' neutrality and gamma, the
// white's temperature and luminance, and the contrast.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "colorimetry/gamut.h"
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
  // The step's own exponent, log(Y) / log(level) with Y relative to the
  // white and the black subtracted; nothing at black and white, or where
  // the grey is no brighter than the black.
  std::optional<double> gamma;
};

struct Verification {
  std::vector<PatchDeltaE> patches;  // in the measurement's order
  double averageDeltaE;
  double percentile95DeltaE;  // nearest rank: the ceil(0.95 n)-th smallest
  double maximumDeltaE;
  std::vector<GreyStep> greys;  // by level
  // The mid-tone gamma: the exponent at the 50 % grey (between the steps
  // either side of it where there is none), as displays are quoted;
  // nothing without greys around it.
  std::optional<double> gamma;
  colorimetry::Cct whiteCct;
  // The measured white against the profile's, at the measured white's
  // luminance (chromaticity alone): the patches above are each compared
  // with their own side's white, so a white that moved shows only here.
  double whiteDeltaE;
  double whiteLuminance;  // cd/m² when luminanceKnown, else the file's 100
  bool luminanceKnown;
  std::optional<double> contrast;  // white Y / black Y; nothing without a black above 0
  // The measured display's gamut: the primaries from the patches at full
  // red, green and blue less the black, the white, the black's share;
  // nothing without those patches.
  std::optional<colorimetry::AdditiveGamut> gamut;
};

// A white further than this from the profile's (a white that moved, or a
// display unlike the profile) is said in the report's summary.
constexpr double kMovedWhiteDeltaE = 1.0;

// Refused: a measurement without a white (RGB 100 100 100) whose X, Y and
// Z are positive.
tools::Outcome<Verification> verifyDisplay(const Measurement& measurement, const ProfileColours& profile);

// The measurement's white (RGB 100 100 100); refused unless its X, Y and Z
// are positive.
tools::Outcome<colorimetry::Xyz> measuredWhite(const Measurement& measurement);

// The measurement's black (RGB 0 0 0) Y, 0 where there is none or it was
// read below 0.
double measuredBlackY(const Measurement& measurement);

// A grey step's own exponent, log(Y) / log(level) with Y relative to the
// white and the black subtracted (level in percent, luminances as read);
// nothing below 1 % and above 99 %, or where the grey is no brighter than
// the black.
std::optional<double> greyStepGamma(double level, double Y, double whiteY, double blackY);

// CIEDE2000 of a measured white from a target white's chromaticity at the
// measured white's luminance (both X, Y, Z with Y above 0): how far the
// white's colour is from the target, its brightness aside.
double whiteDeltaE2000(const colorimetry::Xyz& measured, const colorimetry::Xyz& target);

// The nearest-rank percentile (0 < percent <= 100) of values; 0 for none.
double nearestRankPercentile(std::vector<double> values, double percent);

}  // namespace zel::display
