// The wire between the libusb stand-in in a host's process and the one
// emulated instrument that serves it (in zel-emulate.exe on Windows): one
// request frame per libusb call, one response frame back, both
// little-endian with fixed headers and the transfer's data after them.
//
//   request:  0 call  1 endpoint/requestType  2 request  3 zero
//             4 value/vendorId (u16)  6 index/productId (u16)
//             8 length/interface (i32)  12 timeoutMs (u32)  16 data bytes (u32)
//             20 the data sent (bulk out)
//   response: 0 libusb result (i32)  4 transferred (i32)  8 data bytes (u32)
//             12 the data received (bulk in), or the device described
//             (describe: 12 bus, 13 address, 14 the device descriptor)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zel::emulator {

enum class StandinCall : uint8_t {
  Init = 1,  // reaches the instrument; answers success
  Open = 2,
  Close = 3,
  Claim = 4,
  Release = 5,
  Control = 6,
  Bulk = 7,
  Describe = 8,  // the device attached, for a device list; none unplugged
};

constexpr size_t kStandinRequestHeader = 20;
constexpr size_t kStandinResponseHeader = 12;
// More than any transfer of the instrument's protocol; a frame claiming
// more is refused before anything is read into memory.
constexpr uint32_t kStandinLargestData = 64 * 1024;

// The data of a describe response: where the device sits, then its
// device descriptor as USB gives it.
constexpr size_t kStandinDescribedBusAt = 0;
constexpr size_t kStandinDescribedAddressAt = 1;
constexpr size_t kStandinDescribedDescriptorAt = 2;
constexpr size_t kStandinDeviceDescriptorBytes = 18;
constexpr size_t kStandinDescribedBytes = kStandinDescribedDescriptorAt + kStandinDeviceDescriptorBytes;

struct StandinRequest {
  StandinCall call = StandinCall::Init;
  uint8_t endpoint = 0;  // bulk: endpoint; control: bmRequestType
  uint8_t request = 0;   // control: bRequest
  uint16_t value = 0;    // control: wValue; open: vendor ID
  uint16_t index = 0;    // control: wIndex; open: product ID
  int32_t length = 0;    // transfers: the host's buffer; claim, release: the interface
  uint32_t timeoutMs = 0;
  std::vector<uint8_t> data;  // bulk out: what is sent
};

struct StandinResponse {
  int32_t result = 0;
  int32_t transferred = 0;
  std::vector<uint8_t> data;  // bulk in: what arrived
};

std::vector<uint8_t> encodeRequest(const StandinRequest& request);
std::vector<uint8_t> encodeResponse(const StandinResponse& response);

// A header read: the frame without its data, and how many data bytes
// follow. Nothing for an unknown call, a nonzero reserved byte or more data
// than kStandinLargestData.
struct StandinHeader {
  StandinRequest request;
  uint32_t dataBytes = 0;
};
std::optional<StandinHeader> decodeRequestHeader(const uint8_t* bytes, size_t size);

struct StandinResponseHeader {
  StandinResponse response;
  uint32_t dataBytes = 0;
};
std::optional<StandinResponseHeader> decodeResponseHeader(const uint8_t* bytes, size_t size);

// A whole frame in one buffer (the header and exactly its data), or nothing.
std::optional<StandinRequest> decodeRequest(const std::vector<uint8_t>& frame);
std::optional<StandinResponse> decodeResponse(const std::vector<uint8_t>& frame);

}  // namespace zel::emulator
