// The instrument's replies, byte for byte: the reply data of each command
// from the instrument's records, and the frame around it.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "emulator/model/instrument_data.h"

namespace zel::emulator {

// Status bytes of a reply header.
constexpr uint8_t kStatusFaulted = 0x01;
constexpr uint8_t kStatusUnknownCommand = 0xFE;
constexpr uint8_t kStatusBadRequest = 0xFF;

std::vector<uint8_t> encodeIdText();
std::vector<uint8_t> encodeIdentity(const InstrumentConfig& config);
std::vector<uint8_t> encodeCalibration(const CalibrationData& calibration);
std::vector<uint8_t> encodeSetup(const SetupData& setup);
std::vector<uint8_t> encodeCounts(const std::array<uint16_t, 4>& counts);
std::vector<uint8_t> encodeAmbient(uint16_t value);

// The whole reply frame. Only the status byte means anything to the host;
// the rest of the header echoes the request's layout: opcode, tag, length.
std::vector<uint8_t> replyFrame(uint8_t opcode, uint8_t tagLow, uint8_t status, const std::vector<uint8_t>& data);

}  // namespace zel::emulator
