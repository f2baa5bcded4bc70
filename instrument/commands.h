// The instrument's commands: opcode, payload length and reply data length.
// Each command's reply has a fixed length; the request does not carry it.
// The instrument model and the Wireshark dissector write the same table on
// their own; tests/unit/command_tables_test.cpp holds the three together.
#pragma once

#include <cstdint>

namespace zel {

constexpr uint8_t CMD_GET_ID_TEXT = 0xD9;
constexpr uint8_t CMD_GET_IDENTITY = 0xC2;
constexpr uint8_t CMD_GET_CALIBRATION = 0xCB;
constexpr uint8_t CMD_GET_SETUP = 0xC3;
constexpr uint8_t CMD_MEASURE = 0xD2;
constexpr uint8_t CMD_READ_AMBIENT = 0xD4;

constexpr int32_t ZEL_ID_TEXT_PAYLOAD_SIZE = 0;
constexpr int32_t ZEL_ID_TEXT_REPLY_SIZE = 23;
constexpr int32_t ZEL_IDENTITY_PAYLOAD_SIZE = 0;
constexpr int32_t ZEL_IDENTITY_REPLY_SIZE = 37;
constexpr int32_t ZEL_CALIBRATION_PAYLOAD_SIZE = 1;
constexpr int32_t ZEL_CALIBRATION_REPLY_SIZE = 42;
constexpr int32_t ZEL_SETUP_PAYLOAD_SIZE = 1;
constexpr int32_t ZEL_SETUP_REPLY_SIZE = 10;
constexpr int32_t ZEL_MEASURE_PAYLOAD_SIZE = 7;
constexpr int32_t ZEL_MEASURE_REPLY_SIZE = 8;
constexpr int32_t ZEL_AMBIENT_PAYLOAD_SIZE = 2;
constexpr int32_t ZEL_AMBIENT_REPLY_SIZE = 6;

// Whether a command's reply data ends in a checksum that transact tests: the
// two records' do; the others' last byte is data like the rest.
constexpr bool ZEL_ID_TEXT_CHECKSUMMED = false;
constexpr bool ZEL_IDENTITY_CHECKSUMMED = false;
constexpr bool ZEL_CALIBRATION_CHECKSUMMED = true;
constexpr bool ZEL_SETUP_CHECKSUMMED = true;
constexpr bool ZEL_MEASURE_CHECKSUMMED = false;
constexpr bool ZEL_AMBIENT_CHECKSUMMED = false;

// The ambient command's payload never changes.
constexpr uint8_t ZEL_AMBIENT_PAYLOAD[ZEL_AMBIENT_PAYLOAD_SIZE] = {0x65, 0x10};

// Reply data of CMD_GET_IDENTITY.
constexpr int32_t ZEL_IDENTITY_ID_TEXT_OFFSET = 4;
constexpr int32_t ZEL_ID_TEXT_SIZE = 8;
constexpr int32_t ZEL_IDENTITY_MODEL_OFFSET = 12;

// Reply data of CMD_GET_CALIBRATION: matrix element k (row-major) starts at
// ZEL_CALIBRATION_MATRIX_OFFSET + 4k; the last byte is the checksum.
constexpr int32_t ZEL_CALIBRATION_SETUP_ARGUMENT_OFFSET = 1;
constexpr int32_t ZEL_CALIBRATION_MEASURE_PARAMETER_OFFSET = 2;
constexpr int32_t ZEL_CALIBRATION_MATRIX_OFFSET = 4;
constexpr int32_t ZEL_MATRIX_ELEMENTS = 9;
constexpr int32_t ZEL_FLOAT_SIZE = 4;

// Reply data of CMD_GET_SETUP; the last byte is the checksum.
constexpr int32_t ZEL_SETUP_SETTINGS_OFFSET = 1;
constexpr int32_t ZEL_SETUP_SETTINGS_SIZE = 4;
constexpr int32_t ZEL_SETUP_OFFSETS_OFFSET = 5;
constexpr int32_t ZEL_CHANNELS = 3;

// Payload of CMD_MEASURE.
constexpr int32_t ZEL_MEASURE_PARAMETER_OFFSET = 0;
constexpr int32_t ZEL_MEASURE_SETUP_ARGUMENT_OFFSET = 2;
constexpr int32_t ZEL_MEASURE_SETTINGS_OFFSET = 3;
// Reply data of CMD_MEASURE: four big-endian counts.
constexpr int32_t ZEL_RAW_COUNTS = 4;
constexpr int32_t ZEL_COUNT_SIZE = 2;

// Reply data of CMD_READ_AMBIENT: the value, big-endian, at offset 0.
constexpr int32_t ZEL_AMBIENT_VALUE_OFFSET = 0;

// Calibration indexes 0 .. ZEL_CALIBRATION_COUNT - 1 exist.
constexpr uint32_t ZEL_CALIBRATION_COUNT = 4;

}  // namespace zel
