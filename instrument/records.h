// The calibration and setup records that every measurement reads afresh.
#pragma once

#include <cstdint>

#include "instrument/commands.h"
#include "link/connection.h"

namespace zel {

struct CalibrationRecord {
  uint32_t setupArgument;  // 0 to 255: selects the setup record
  uint16_t measureParameter;
  float matrix[ZEL_MATRIX_ELEMENTS];  // row-major; rows give X, Y, Z
};

struct SetupRecord {
  uint8_t measureSettings[ZEL_SETUP_SETTINGS_SIZE];
  uint8_t countOffsets[ZEL_CHANNELS];  // subtracted from raw counts 0 to 2
};

// Reply decoders: they take checked reply data of the command's full length.
CalibrationRecord decodeCalibration(const uint8_t (&reply)[ZEL_CALIBRATION_REPLY_SIZE]);
SetupRecord decodeSetup(const uint8_t (&reply)[ZEL_SETUP_REPLY_SIZE]);

// Read one record over an open connection, checksum tested. Return kLinkOk
// with `out` filled; otherwise transact's result (kLinkFailed), `out`
// untouched. Return kLinkFailed at once, sending nothing, when given no
// connection. Bits 0-7 of the index
// or argument are sent.
int getCalibration(DeviceConnection connection, uint32_t calibrationIndex, CalibrationRecord& out);
int getSetup(DeviceConnection connection, uint32_t setupArgument, SetupRecord& out);

}  // namespace zel
