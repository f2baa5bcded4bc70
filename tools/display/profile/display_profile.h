// The ICC display profile made from a measurement: matrix and per-channel
// tone curves, with the tags a desktop reads (description, copyright,
// media white point, luminance, chromatic adaptation to D50), and how well
// it reproduces the measurement it was made from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/display/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::display {

struct ProfileText {
  std::string description;
  std::string copyright;
};

// CIEDE2000 between each measured patch and the profile's colour for its
// RGB (through LittleCMS, the adaptation undone), each relative to its
// own white.
struct ProfileFit {
  double averageDeltaE;
  double maximumDeltaE;
  std::string worstPatch;  // the SAMPLE_ID of the maximum
};

struct DisplayProfile {
  std::vector<std::uint8_t> icc;  // the profile's file
  ProfileFit fit;
};

// The brightest white a profile's luminance tag holds: its numbers are
// s15Fixed16, below 32768.
constexpr double kLargestProfileLuminance = 32767.0;

// Refused: what fitDisplayModel refuses; a white brighter than
// kLargestProfileLuminance (with the luminance known); LittleCMS failing to make or save
// the profile (its message). The luminance tag (Y in cd/m²) is left out
// when the measurement does not know the white's luminance.
Outcome<DisplayProfile> makeDisplayProfile(const Measurement& measurement, const ProfileText& text);

// Why the file could not be written (the system's words), or an empty
// string when it was.
std::string writeProfile(const DisplayProfile& profile, const std::string& path);

}  // namespace zel::display
