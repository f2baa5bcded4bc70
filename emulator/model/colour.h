// Colour: the raw counts the instrument reports for the colour it is shown,
// through the calibration and setup records the host asked for.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "emulator/model/instrument_data.h"

namespace zel::emulator {

// The exact signal (counts above the setup's dark offsets, not rounded)
// that gives xyz through calibration `calibrationIndex`; nothing when the
// index, its matrix or its setup record cannot give one.
std::optional<std::array<double, 3>> signalFor(const InstrumentConfig& config, uint8_t calibrationIndex,
                                               const std::array<double, 3>& xyz);

// The dark offsets of the setup record that a calibration asks for; zeros
// when the instrument has no such record.
std::array<uint8_t, 3> offsetsFor(const InstrumentConfig& config, uint8_t calibrationIndex);

// The whole counts (dark offsets included, not limited to the counter's
// range) whose reading through calibration `calibrationIndex` comes
// closest to xyz: of the counts next to the exact signal, the closest.
std::optional<std::array<double, 3>> wholeCountsFor(const InstrumentConfig& config, uint8_t calibrationIndex,
                                                    const std::array<double, 3>& xyz);

// The counts of a measurement after calibration `calibrationIndex` was
// asked for: config.counts as they stand without a target colour, or
// wholeCountsFor(config.targetXyz).
// A target past the counter's range stops at 0 or 65535 here; zel-emulate
// and the control channel refuse such a target before it gets this far
// (colour_range.h).
std::array<uint16_t, 4> countsFor(const InstrumentConfig& config, uint8_t calibrationIndex);

}  // namespace zel::emulator
