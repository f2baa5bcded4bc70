// The frame of the instrument's command protocol, written once.
//
// Request, host to instrument: a 5-byte header, then n payload bytes.
//   0     opcode
//   1..2  tag, low byte first (not echoed or checked by anyone)
//   3..4  payload length n, high byte first
// Reply, instrument to host: 5 header bytes, then the command's fixed number
// of reply data bytes. Only the status byte of the reply header is read.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zel {

constexpr int32_t ZEL_FRAME_HEADER_SIZE = 5;
constexpr int32_t ZEL_FRAME_BUFFER_SIZE = 2056;
// The largest payload or reply data that fits the buffer after the header.
constexpr int32_t ZEL_FRAME_MAX_DATA = ZEL_FRAME_BUFFER_SIZE - ZEL_FRAME_HEADER_SIZE;

constexpr unsigned char ZEL_ENDPOINT_OUT = 0x01;
constexpr unsigned char ZEL_ENDPOINT_IN = 0x81;

// Offset of the status byte inside the reply header; 0 means accepted.
constexpr size_t ZEL_REPLY_STATUS_OFFSET = 2;
constexpr uint8_t ZEL_REPLY_STATUS_OK = 0;

// The request header as it goes on the wire: five bytes, no gaps.
struct FrameHeader {
  uint8_t opcode;
  uint8_t tagLow;
  uint8_t tagHigh;
  uint8_t payloadLengthHigh;
  uint8_t payloadLengthLow;
};
static_assert(sizeof(FrameHeader) == ZEL_FRAME_HEADER_SIZE, "FrameHeader must be packed");

// The two 16-bit fields have opposite byte orders: tag little-endian,
// payload length big-endian.
constexpr FrameHeader makeFrameHeader(uint8_t opcode, uint16_t tag, uint16_t payloadLength) {
  return FrameHeader{opcode, static_cast<uint8_t>(tag & 0xFFu), static_cast<uint8_t>(tag >> 8),
                     static_cast<uint8_t>(payloadLength >> 8), static_cast<uint8_t>(payloadLength & 0xFFu)};
}

// The 8-bit sum, modulo 256, of bytes[0] .. bytes[count - 1].
constexpr uint8_t sum8(const uint8_t* bytes, size_t count) {
  uint8_t sum = 0;
  for (size_t i = 0; i < count; ++i) {
    sum = static_cast<uint8_t>(sum + bytes[i]);
  }
  return sum;
}

}  // namespace zel
