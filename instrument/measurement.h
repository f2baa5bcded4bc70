// One colour measurement: calibration record, setup record and raw counts
// over one connection, then X, Y, Z in single precision.
#pragma once

#include <cstdint>

#include "instrument/commands.h"
#include "instrument/records.h"
#include "link/connection.h"

namespace zel {

// What CMD_MEASURE is given, taken from the two records.
struct MeasureRequest {
  uint16_t measureParameter;
  uint32_t setupArgument;
  uint8_t measureSettings[ZEL_SETUP_SETTINGS_SIZE];
};

struct RawCounts {
  uint16_t counts[ZEL_RAW_COUNTS];  // count 3 is read but not used
};

struct XyzTriple {
  double x;
  double y;
  double z;
};

// The CMD_MEASURE payload: parameter high and low byte, setup argument's
// low byte, the four settings.
void encodeMeasurePayload(const MeasureRequest& request, uint8_t (&payload)[ZEL_MEASURE_PAYLOAD_SIZE]);

// Runs CMD_MEASURE (no checksum). Returns kLinkOk with `out` filled;
// otherwise transact's result (kLinkFailed), `out` untouched; kLinkFailed
// at once with no connection.
int measureCounts(DeviceConnection connection, const MeasureRequest& request, RawCounts& out);

// Subtracts the offsets from counts 0 to 2 and applies the matrix, every
// product and sum rounded to single precision, none fused.
XyzTriple computeXyz(const RawCounts& counts, const SetupRecord& setup, const CalibrationRecord& calibration);

// measureXyz's result for a calibration index that does not exist. Its
// value is that of ZEL_ERR_INVALID_PARAMETER, the code ZEL_GetXYZ then
// reports, so the result already reads as that reason to anyone looking at
// the number; nothing records it, and ZEL_GetXYZ still sets the code itself
// (api/zel_api.cpp holds the two equal). It must differ from kLinkOk and
// kLinkFailed, the other two results.
constexpr int kMeasureIndexOutOfRange = 0x10002;
static_assert(kMeasureIndexOutOfRange != kLinkOk && kMeasureIndexOutOfRange != kLinkFailed,
              "measureXyz's three results must differ");

// Returns kLinkOk with `out` filled; kMeasureIndexOutOfRange when the
// index, taken as unsigned, is above 3 (nothing opened or sent); kLinkFailed
// when opening the connection or a command failed, the reason in
// state.linkError.
int measureXyz(XyzTriple& out, uint32_t calibrationIndex);

}  // namespace zel
