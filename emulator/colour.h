// Colour: the raw counts the instrument reports for the colour it is shown,
// through the calibration and setup records the host asked for.
#pragma once

#include <array>
#include <cstdint>

#include "emulator/instrument_data.h"

namespace zel::emulator {

// The counts of a measurement after calibration `calibrationIndex` was
// asked for: config.counts as they stand without a target colour, or
// derived from config.targetXyz by the calibration's matrix inverse and
// the setup's offsets.
std::array<uint16_t, 4> countsFor(const InstrumentConfig& config, uint8_t calibrationIndex);

}  // namespace zel::emulator
