// Which colours the instrument can show: a colour is shown when, through
// each of the four calibrations, every channel's count lies between 0 and
// 65535, with room for five standard deviations of the configured noise.
// Nothing past that range is clamped silently: zel-emulate refuses such a
// colour when it starts, the control channel when it is asked for.
#pragma once

#include <array>
#include <optional>
#include <string>

#include "emulator/model/instrument_data.h"

namespace zel::emulator {

// Why xyz cannot be shown, with the range at its chromaticity; empty when
// it can be.
std::string colourProblem(const InstrumentConfig& config, const std::array<double, 3>& xyz);

// The largest Y that the instrument shows at the chromaticity of xyz
// (xyz scaled, Y above 0); nothing when it shows none above 0 there.
std::optional<double> largestLuminance(const InstrumentConfig& config, const std::array<double, 3>& xyz);

// The rows of the range that --help gives: the largest Y of a D65 white,
// and the luminance up to which every colour inside the spectral locus is
// shown by the default instrument (its unit tests check it).
constexpr std::array<double, 3> kD65White = {95.047, 100.0, 108.883};
constexpr double kLocusLuminance = 5.0;

}  // namespace zel::emulator
