// The stand-in's request and response frames, written and read: the one
// place that knows their layout (standin_wire.h).
#include "emulator/standin/standin_wire.h"

namespace zel::emulator {

namespace {

// encodeRequest and decodeRequestHeader both index through these offsets, so a field moved here
// moves on both sides. The last field takes four bytes from 16 and so ends at 20, which must stay
// equal to kStandinRequestHeader, where the data starts.
constexpr size_t kCallAt = 0;
constexpr size_t kEndpointAt = 1;
constexpr size_t kRequestAt = 2;
constexpr size_t kReservedAt = 3;
constexpr size_t kValueAt = 4;
constexpr size_t kIndexAt = 6;
constexpr size_t kLengthAt = 8;
constexpr size_t kTimeoutAt = 12;
constexpr size_t kRequestDataBytesAt = 16;

// The same rule holds here: the last field ends at 8 + 4 = 12, which is kStandinResponseHeader.
constexpr size_t kResultAt = 0;
constexpr size_t kTransferredAt = 4;
constexpr size_t kResponseDataBytesAt = 8;

// Overwrites bytes in place and never grows the vector, so the caller must have sized it to the
// full header first. 0x1234 is stored as 34 12.
void put16(std::vector<uint8_t>& out, size_t at, uint16_t value) {
  out[at] = static_cast<uint8_t>(value);
  out[at + 1] = static_cast<uint8_t>(value >> 8);
}

void put32(std::vector<uint8_t>& out, size_t at, uint32_t value) {
  for (size_t i = 0; i < 4; ++i) {
    out[at + i] = static_cast<uint8_t>(value >> (8 * i));
  }
}

uint16_t get16(const uint8_t* in, size_t at) { return static_cast<uint16_t>(in[at] | (in[at + 1] << 8)); }

uint32_t get32(const uint8_t* in, size_t at) {
  uint32_t value = 0;
  for (size_t i = 0; i < 4; ++i) {
    // Widened before the shift because a byte promotes to signed int, where a top byte of 0x80 or
    // more shifted by 24 would reach the sign bit.
    value |= static_cast<uint32_t>(in[at + i]) << (8 * i);
  }
  return value;
}

// A range test, which holds only while the enum's values run without gaps from Init (1) to
// Describe (8): 0 and 9 are refused. A call added after Describe needs the upper bound moved.
bool knownCall(uint8_t call) {
  return call >= static_cast<uint8_t>(StandinCall::Init) && call <= static_cast<uint8_t>(StandinCall::Describe);
}

}  // namespace

std::vector<uint8_t> encodeRequest(const StandinRequest& request) {
  // The zero fill is what sets the reserved byte, which decodeRequestHeader requires to be 0; no
  // line below writes it.
  std::vector<uint8_t> out(kStandinRequestHeader, 0);
  out[kCallAt] = static_cast<uint8_t>(request.call);
  out[kEndpointAt] = request.endpoint;
  out[kRequestAt] = request.request;
  put16(out, kValueAt, request.value);
  put16(out, kIndexAt, request.index);
  put32(out, kLengthAt, static_cast<uint32_t>(request.length));
  put32(out, kTimeoutAt, request.timeoutMs);
  put32(out, kRequestDataBytesAt, static_cast<uint32_t>(request.data.size()));
  out.insert(out.end(), request.data.begin(), request.data.end());
  return out;
}

std::vector<uint8_t> encodeResponse(const StandinResponse& response) {
  std::vector<uint8_t> out(kStandinResponseHeader, 0);
  // libusb errors are negative and keep their bits through the cast: LIBUSB_ERROR_PIPE, -9,
  // travels as 0xFFFFFFF7 and decodeResponseHeader casts it back to -9.
  put32(out, kResultAt, static_cast<uint32_t>(response.result));
  put32(out, kTransferredAt, static_cast<uint32_t>(response.transferred));
  put32(out, kResponseDataBytesAt, static_cast<uint32_t>(response.data.size()));
  out.insert(out.end(), response.data.begin(), response.data.end());
  return out;
}

std::optional<StandinHeader> decodeRequestHeader(const uint8_t* bytes, size_t size) {
  // The size test must come first: it keeps the reads after it, and all those below, inside the
  // buffer.
  if (size < kStandinRequestHeader || !knownCall(bytes[kCallAt]) || bytes[kReservedAt] != 0) {
    return std::nullopt;
  }
  StandinHeader header;
  StandinRequest& request = header.request;
  request.call = static_cast<StandinCall>(bytes[kCallAt]);
  request.endpoint = bytes[kEndpointAt];
  request.request = bytes[kRequestAt];
  request.value = get16(bytes, kValueAt);
  request.index = get16(bytes, kIndexAt);
  request.length = static_cast<int32_t>(get32(bytes, kLengthAt));
  request.timeoutMs = get32(bytes, kTimeoutAt);
  header.dataBytes = get32(bytes, kRequestDataBytesAt);
  // The limit is inclusive: 65536 data bytes pass, 65537 do not.
  if (header.dataBytes > kStandinLargestData) {
    return std::nullopt;
  }
  return header;
}

std::optional<StandinResponseHeader> decodeResponseHeader(const uint8_t* bytes, size_t size) {
  if (size < kStandinResponseHeader) {
    return std::nullopt;
  }
  StandinResponseHeader header;
  header.response.result = static_cast<int32_t>(get32(bytes, kResultAt));
  header.response.transferred = static_cast<int32_t>(get32(bytes, kTransferredAt));
  header.dataBytes = get32(bytes, kResponseDataBytesAt);
  if (header.dataBytes > kStandinLargestData) {
    return std::nullopt;
  }
  return header;
}

std::optional<StandinRequest> decodeRequest(const std::vector<uint8_t>& frame) {
  std::optional<StandinHeader> header = decodeRequestHeader(frame.data(), frame.size());
  // A decoded header proves the frame has at least 20 bytes, so the unsigned subtraction cannot
  // wrap. A 23-byte frame must declare exactly 3 data bytes; missing or trailing bytes both refuse
  // it.
  if (!header || frame.size() - kStandinRequestHeader != header->dataBytes) {
    return std::nullopt;
  }
  header->request.data.assign(frame.begin() + kStandinRequestHeader, frame.end());
  return header->request;
}

std::optional<StandinResponse> decodeResponse(const std::vector<uint8_t>& frame) {
  std::optional<StandinResponseHeader> header = decodeResponseHeader(frame.data(), frame.size());
  if (!header || frame.size() - kStandinResponseHeader != header->dataBytes) {
    return std::nullopt;
  }
  header->response.data.assign(frame.begin() + kStandinResponseHeader, frame.end());
  return header->response;
}

}  // namespace zel::emulator
