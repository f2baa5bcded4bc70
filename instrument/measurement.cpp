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
    return ZEL_LINK_FAILED;
  }
  uint8_t payload[ZEL_MEASURE_PAYLOAD_SIZE];
  encodeMeasurePayload(request, payload);
  uint8_t reply[ZEL_MEASURE_REPLY_SIZE];
  // The final false makes transact skip the checksum test, so only its length and status tests
  // decide whether the counts are accepted.
  const int result =
      transact(connection, CMD_MEASURE, payload, ZEL_MEASURE_PAYLOAD_SIZE, reply, ZEL_MEASURE_REPLY_SIZE, false);
  if (result != ZEL_LINK_OK) {
    return result;
  }
  // Reached only after a successful exchange, which keeps `out` untouched on failure. Each count
  // is sent high byte first: 03 E8 gives 1000.
  for (int32_t i = 0; i < ZEL_RAW_COUNTS; ++i) {
    out.counts[i] = readBe16(reply + ZEL_COUNT_SIZE * i);
  }
  return ZEL_LINK_OK;
}

namespace {

// The three commands over one open connection; the setup request depends on
// the calibration reply, so the order is fixed.
int readCounts(DeviceConnection connection, uint32_t calibrationIndex, CalibrationRecord& calibration,
               SetupRecord& setup, RawCounts& counts) {
  if (getCalibration(connection, calibrationIndex, calibration) != ZEL_LINK_OK) {
    return ZEL_LINK_FAILED;
  }
  if (getSetup(connection, calibration.setupArgument, setup) != ZEL_LINK_OK) {
    return ZEL_LINK_FAILED;
  }
  // The argument that selected the setup record goes out again beside that record's settings, so
  // the two must come from the same calibration reply.
  MeasureRequest request;
  request.measureParameter = calibration.measureParameter;
  request.setupArgument = calibration.setupArgument;
  std::memcpy(request.measureSettings, setup.measureSettings, ZEL_SETUP_SETTINGS_SIZE);
  return measureCounts(connection, request, counts);
}

}  // namespace

int measureXyz(XyzTriple& out, uint32_t calibrationIndex) {
  // getCalibration sends only the low byte of the index, so without this test 256 would quietly
  // read calibration 0.
  if (calibrationIndex >= ZEL_CALIBRATION_COUNT) {
    return ZEL_MEASURE_INDEX_OUT_OF_RANGE;
  }
  DeviceConnection connection = nullptr;
  if (openConnection(&connection) != ZEL_LINK_OK) {
    return ZEL_LINK_FAILED;
  }
  CalibrationRecord calibration;
  SetupRecord setup;
  RawCounts counts;
  const int result = readCounts(connection, calibrationIndex, calibration, setup, counts);
  // Closing before the result is tested covers success and failure with one call. It leaves
  // state.linkError alone, so the reason for a failed command survives.
  closeConnection(connection);
  if (result != ZEL_LINK_OK) {
    return ZEL_LINK_FAILED;
  }
  out = computeXyz(counts, setup, calibration);
  return ZEL_LINK_OK;
}

}  // namespace zel
