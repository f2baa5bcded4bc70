// The instrument that zel-emulate and the tests get unless told otherwise.
#include <cstring>

#include "emulator/model/instrument_data.h"
#include "emulator/model/sensor.h"

namespace zel::emulator {

namespace {

CalibrationData calibration(uint8_t setupArgument, uint16_t parameter, std::array<float, 9> matrix) {
  CalibrationData data;
  data.leadByte = 0x5A;
  data.setupArgument = setupArgument;
  data.measureParameter = parameter;
  data.matrix = matrix;
  data.trailByte = 0xC3;
  return data;
}

SetupData setup(std::array<uint8_t, 4> settings, std::array<uint8_t, 3> offsets) {
  SetupData data;
  data.leadByte = 0x3C;
  data.measureSettings = settings;
  data.countOffsets = offsets;
  data.trailByte = 0x96;
  return data;
}

}  // namespace

InstrumentConfig defaultConfig() {
  InstrumentConfig config;
  config.model = 11;
  const char* id = "EMULATED";
  std::memcpy(config.idText.data(), id, config.idText.size());
  // One sensor, calibrated at four integrations: the gains differ, so do
  // the matrices. Each keeps a D65 white of Y = 1,000 cd/m2 below full scale.
  config.calibrations[0] = calibration(1, 300, calibrationMatrix({58.0, 56.0, 54.0}));
  config.calibrations[1] = calibration(2, 400, calibrationMatrix({57.0, 55.0, 53.0}));
  config.calibrations[2] = calibration(3, 500, calibrationMatrix({56.0, 54.0, 52.0}));
  config.calibrations[3] = calibration(4, 600, calibrationMatrix({55.0, 53.0, 51.0}));
  config.setups[1] = setup({0x11, 0x22, 0x33, 0x44}, {12, 9, 15});
  config.setups[2] = setup({0x12, 0x23, 0x34, 0x45}, {10, 11, 14});
  config.setups[3] = setup({0x13, 0x24, 0x35, 0x46}, {8, 13, 12});
  config.setups[4] = setup({0x14, 0x25, 0x36, 0x47}, {14, 7, 16});
  config.counts = {0, 0, 0, 4321};
  config.targetXyz = std::array<double, 3>{95.047, 100.0, 108.883};
  config.ambient = 1234;
  return config;
}

}  // namespace zel::emulator
