// How near a reading of the emulated instrument comes to what the display
// gives off: within the instrument's own rounding, shared by the tests that
// aim it at a display.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "emulator/model/instrument_data.h"
#include "tests/support/colour.h"

namespace zel::testing {

// Its counts are whole numbers, so a reading moves in steps of its
// calibration matrix's largest entry; and the profile's colorants are
// stored to 1.5e-5 of the white.
inline void expectRead(const Vec3& reading, const Vec3& shown, double white, const std::string& what) {
  const auto m = zel::emulator::defaultConfig().calibrations[0].matrix;
  for (size_t i = 0; i < 3; ++i) {
    double step = 0.0;
    for (size_t c = 0; c < 3; ++c) step = std::fmax(step, std::fabs(static_cast<double>(m[3 * i + c])));
    EXPECT_LE(std::fabs(reading[i] - shown[i]), std::fmax(0.001 * std::fabs(shown[i]), step) + 1e-4 * white)
        << what << ": component " << i << " read " << reading[i] << ", shown " << shown[i];
  }
}

}  // namespace zel::testing
