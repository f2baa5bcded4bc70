// The calibration and setup records: each command, its reply decoded.
#include "instrument/records.h"

#include <cstring>

#include "instrument/codec.h"
#include "link/transaction.h"

namespace zel {

namespace {

// Sends a command whose payload (of P bytes) begins with the argument's low
// byte and whose reply is N bytes.
template <int32_t P, int32_t N>
int readRecord(DeviceConnection connection, uint8_t opcode, uint32_t argument, uint8_t (&reply)[N], bool checksummed) {
  const uint8_t payload[P] = {static_cast<uint8_t>(argument & 0xFFu)};
  return transact(connection, opcode, payload, P, reply, N, checksummed);
}

}  // namespace

CalibrationRecord decodeCalibration(const uint8_t (&reply)[ZEL_CALIBRATION_REPLY_SIZE]) {
  CalibrationRecord record;
  // Widened from a single reply byte, which is what keeps the field within 0 to 255.
  record.setupArgument = reply[ZEL_CALIBRATION_SETUP_ARGUMENT_OFFSET];
  record.measureParameter = readBe16(reply + ZEL_CALIBRATION_MEASURE_PARAMETER_OFFSET);
  for (int32_t k = 0; k < ZEL_MATRIX_ELEMENTS; ++k) {
    // Element k belongs to row k / 3 and column k % 3: k = 5 is the Y row's factor for count 2.
    record.matrix[k] = readLeFloat(reply + ZEL_CALIBRATION_MATRIX_OFFSET + ZEL_FLOAT_SIZE * k);
  }
  return record;
}

SetupRecord decodeSetup(const uint8_t (&reply)[ZEL_SETUP_REPLY_SIZE]) {
  SetupRecord record;
  std::memcpy(record.measureSettings, reply + ZEL_SETUP_SETTINGS_OFFSET, ZEL_SETUP_SETTINGS_SIZE);
  // The channel count serves as the byte count here because each offset is one byte wide.
  std::memcpy(record.countOffsets, reply + ZEL_SETUP_OFFSETS_OFFSET, ZEL_CHANNELS);
  return record;
}

int getCalibration(DeviceConnection connection, uint32_t calibrationIndex, CalibrationRecord& out) {
  if (connection == nullptr) {
    return kLinkFailed;
  }
  uint8_t reply[ZEL_CALIBRATION_REPLY_SIZE];
  const int result = readRecord<ZEL_CALIBRATION_PAYLOAD_SIZE>(connection, CMD_GET_CALIBRATION, calibrationIndex, reply,
                                                              ZEL_CALIBRATION_CHECKSUMMED);
  if (result != kLinkOk) {
    return result;
  }
  out = decodeCalibration(reply);
  return kLinkOk;
}

int getSetup(DeviceConnection connection, uint32_t setupArgument, SetupRecord& out) {
  if (connection == nullptr) {
    return kLinkFailed;
  }
  uint8_t reply[ZEL_SETUP_REPLY_SIZE];
  const int result =
      readRecord<ZEL_SETUP_PAYLOAD_SIZE>(connection, CMD_GET_SETUP, setupArgument, reply, ZEL_SETUP_CHECKSUMMED);
  if (result != kLinkOk) {
    return result;
  }
  out = decodeSetup(reply);
  return kLinkOk;
}

}  // namespace zel
