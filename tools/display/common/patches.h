// The patches of a display chart and of its measurement, as the CGATS files,
// the profile and the verification share them.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.h"

namespace zel::display {

// Device RGB in percent, 0 to 100, as the chart files keep it.
struct Rgb {
  double r;
  double g;
  double b;
};

struct ChartPatch {
  std::string id;
  Rgb rgb;
};

struct Chart {
  std::vector<ChartPatch> patches;
};

// One measured patch; xyz is absolute, in cd/m² (Y is the luminance).
struct MeasuredPatch {
  std::string id;
  Rgb rgb;
  colorimetry::Xyz xyz;
};

struct Measurement {
  std::vector<MeasuredPatch> patches;
  std::string instrument;        // INSTRUMENT
  std::string calibrationIndex;  // CALIBRATION_INDEX
  std::string correction;        // CORRECTION (a matrix's file or name; empty: none)
  // Written before the chart was done; a later run measures the rest.
  bool partial = false;
  // false for a file that gave XYZ relative to its white only (no
  // LUMINANCE_XYZ_CDM2): xyz then has the white's Y at 100, not in cd/m².
  bool luminanceKnown = true;
};

// The first patch whose RGB is exactly r, g, b; nothing when there is none.
std::optional<MeasuredPatch> findPatch(const Measurement& measurement, const Rgb& rgb);

// Whether a patch's RGB is a grey (all three equal).
bool isGrey(const Rgb& rgb);

}  // namespace zel::display
