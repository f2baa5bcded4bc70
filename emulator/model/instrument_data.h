// What the emulated instrument holds: its identity, its calibration and
// setup records, and what it sees (raw counts, or a colour to derive them
// from, and the ambient light).
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>

#include "emulator/model/scene.h"

namespace zel::emulator {

struct CalibrationData {
  uint8_t leadByte = 0;  // offset 0, not interpreted by the host
  uint8_t setupArgument = 0;
  uint16_t measureParameter = 0;
  std::array<float, 9> matrix{};  // row-major; rows give X, Y, Z
  uint8_t trailByte = 0;          // offset 40, not interpreted
};

struct SetupData {
  uint8_t leadByte = 0;  // offset 0, not interpreted
  std::array<uint8_t, 4> measureSettings{};
  std::array<uint8_t, 3> countOffsets{};
  uint8_t trailByte = 0;  // offset 8, not interpreted
};

struct InstrumentConfig {
  uint8_t model = 11;
  std::array<uint8_t, 8> idText{};
  std::array<CalibrationData, 4> calibrations{};
  // Keyed by setup argument; a request for a missing one gets an error
  // status.
  std::map<uint8_t, SetupData> setups;
  // Raw counts of the measure command, used as they stand unless targetXyz
  // is set.
  std::array<uint16_t, 4> counts{};
  // When set, the counts are derived from it through the calibration and
  // setup records that the current connection asked for.
  std::optional<std::array<double, 3>> targetXyz;
  // What the emulated display is told to show when targetXyz is the
  // colour it gives off for it (zel-emulate --display); nothing when the
  // colour came otherwise.
  std::optional<std::array<double, 3>> displayRgb;
  uint16_t ambient = 0;
  // When not empty, each measurement takes its next colour into targetXyz
  // or counts, each ambient reading its next value into ambient.
  Scene scene;
  // How long the instrument integrates: its reply to a measurement (an
  // ambient reading) is ready this many milliseconds after the request.
  unsigned measureDelayMs = 0;
  unsigned ambientDelayMs = 0;
  // The relative standard deviation of a steady white's Y, in percent,
  // and the seed of the noise (see count_noise.h).
  double noisePercent = 0.0;
  uint64_t noiseSeed = 1;
};

// A friendly default: model 11, four calibrations, a D65-like white target.
InstrumentConfig defaultConfig();

}  // namespace zel::emulator
