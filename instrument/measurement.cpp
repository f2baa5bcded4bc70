// One colour measurement: the calibration and setup records and the raw
// counts over one connection, then X, Y, Z.
#include "instrument/measurement.h"

#include <cstring>

#include "instrument/codec.h"
#include "link/transaction.h"

namespace zel {

// For parameter 0x1234 and setup argument 5 the payload starts 12 34 05, followed by the settings
// copied byte for byte.
void encodeMeasurePayload(const MeasureRequest& request, uint8_t (&payload)[ZEL_MEASURE_PAYLOAD_SIZE]) {
  writeBe16(request.measureParameter, payload + ZEL_MEASURE_PARAMETER_OFFSET);
  payload[ZEL_MEASURE_SETUP_ARGUMENT_OFFSET] = static_cast<uint8_t>(request.setupArgument & 0xFFu);
  std::memcpy(payload + ZEL_MEASURE_SETTINGS_OFFSET, request.measureSettings, ZEL_SETUP_SETTINGS_SIZE);
}

int measureCounts(DeviceConnection connection, const MeasureRequest& request, RawCounts& out) {
  if (connection == nullptr) {
    return kLinkFailed;
  }
  uint8_t payload[ZEL_MEASURE_PAYLOAD_SIZE];
  encodeMeasurePayload(request, payload);
  uint8_t reply[ZEL_MEASURE_REPLY_SIZE];
  const int result = transact(connection, CMD_MEASURE, payload, ZEL_MEASURE_PAYLOAD_SIZE, reply, ZEL_MEASURE_REPLY_SIZE,
                              ZEL_MEASURE_CHECKSUMMED);
  if (result != kLinkOk) {
    return result;
  }
  for (int32_t i = 0; i < ZEL_RAW_COUNTS; ++i) {
    out.counts[i] = readBe16(reply + ZEL_COUNT_SIZE * i);
  }
  return kLinkOk;
}

namespace {

// The three commands over one open connection; the setup request depends on
// the calibration reply, so the order is fixed.
int readCounts(DeviceConnection connection, uint32_t calibrationIndex, CalibrationRecord& calibration,
               SetupRecord& setup, RawCounts& counts) {
  if (getCalibration(connection, calibrationIndex, calibration) != kLinkOk) {
    return kLinkFailed;
  }
  if (getSetup(connection, calibration.setupArgument, setup) != kLinkOk) {
    return kLinkFailed;
  }
  MeasureRequest request;
  request.measureParameter = calibration.measureParameter;
  request.setupArgument = calibration.setupArgument;
  std::memcpy(request.measureSettings, setup.measureSettings, ZEL_SETUP_SETTINGS_SIZE);
  return measureCounts(connection, request, counts);
}

}  // namespace

int measureXyz(XyzTriple& out, uint32_t calibrationIndex) {
  if (calibrationIndex >= ZEL_CALIBRATION_COUNT) {
    return kMeasureIndexOutOfRange;
  }
  DeviceConnection connection = nullptr;
  if (openConnection(&connection) != kLinkOk) {
    return kLinkFailed;
  }
  CalibrationRecord calibration;
  SetupRecord setup;
  RawCounts counts;
  const int result = readCounts(connection, calibrationIndex, calibration, setup, counts);
  closeConnection(connection);
  if (result != kLinkOk) {
    return kLinkFailed;
  }
  out = computeXyz(counts, setup, calibration);
  return kLinkOk;
}

}  // namespace zel
