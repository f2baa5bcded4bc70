// The curves a profile's vcgt tag asks the graphics card to load, as a
// desktop reads them when it is given the profile.
#pragma once

#include <array>
#include <string>
#include <vector>

#include "tools/common/outcome.h"

namespace zel::display {

// Entries of each curve read from a vcgt tag: its table's, or a formula's
// sampled at even steps.
constexpr std::size_t kVideoCardEntries = 256;

// Red, green and blue, kVideoCardEntries each from 0 to 1. Refused: a
// file LittleCMS cannot open as a profile, one without a vcgt tag.
tools::Outcome<std::array<std::vector<double>, 3>> readVideoCardCurves(const std::string& path);

}  // namespace zel::display
