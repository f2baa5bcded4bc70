// The ICC display profile made from a measurement: matrix and per-channel
// tone curves, with the tags a desktop reads (description, copyright,
// media white point, luminance, chromatic adaptation to D50), and how well
// it reproduces the measurement it was made from.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "colorimetry/gamut.h"
#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::display {

// Matrix: a matrix and three tone curves, what every reader takes, exact
// for a display whose channels add. Lut: those tags and, besides, A2B0 and
// B2A0 tables that follow the measured patches where the channels do not
// add (a reader of lookup tables uses them, any other the matrix).
enum class ProfileType { Matrix, Lut };

struct ProfileText {
  std::string description;  // UTF-8
  std::string copyright;    // UTF-8
  // The ICC version written: 4 (4.3), or 2 (2.4) for software that reads no
  // version 4 profile.
  int version = 4;
  ProfileType type = ProfileType::Matrix;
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
  // The model's primaries, white and black: what the gamut report needs.
  colorimetry::AdditiveGamut gamut;
};

// The brightest white a profile's luminance tag holds: its numbers are
// s15Fixed16, below 32768.
constexpr double kLargestProfileLuminance = 32767.0;

// The curves a calibration loads into the graphics card, red, green and
// blue, each of 2 or more entries from 0 to 1: the profile of a display as
// calibrated carries them as its vcgt tag, which a desktop loads with it.
using VideoCardCurves = std::array<std::vector<double>, 3>;

// Refused: what fitDisplayModel refuses; a white brighter than
// kLargestProfileLuminance (with the luminance known); LittleCMS failing to make or save
// the profile (its message). The luminance tag (Y in cd/m²) is left out
// when the measurement does not know the white's luminance. With
// `calibration` the profile has a vcgt tag: a table of 256 16-bit entries a
// channel, the curves sampled at even steps. With text.type Lut the
// profile has A2B0 and B2A0 as well (lut_profile.h), and the fit is
// through them.
tools::Outcome<DisplayProfile> makeDisplayProfile(const Measurement& measurement, const ProfileText& text,
                                                  const VideoCardCurves* calibration = nullptr);

// Writes the profile's file; refused with the system's reason when it
// cannot.
tools::Outcome<void> writeProfile(const DisplayProfile& profile, const std::string& path);

}  // namespace zel::display
