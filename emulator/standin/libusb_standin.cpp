// A stand-in for libusb-1.0 that presents the emulated instrument to the
// host: the libusb calls that libzel makes, each forwarded as one request
// (standin_wire.h) to the instrument and answered with libusb's documented
// results (standin_server.h says which). It is the transport where no
// device node can be emulated (Windows, where the one instrument of the run
// lives in zel-emulate.exe), and on Linux a second transport beside
// umockdev, held to the same behaviour by the same tests.
//
// It holds no thread and nothing global: each device handle owns its
// connection, so a host may unload it at any time. Beside libzel's calls it
// serves a device list (zel-read list on Windows), of the instrument alone. ZEL_EMULATE_OPTIONS
// (zel-emulate's options, one a line) is checked at every libusb_init:
// options that cannot be used end nothing, since this is the host's
// process; libusb_init fails with LIBUSB_ERROR_OTHER, saying why on stderr,
// and no instrument is found.
#include <libusb.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "emulator/standin/standin_link.h"
#include "emulator/standin/standin_options.h"

#if defined(_WIN32)
#define ZEL_STANDIN_EXPORT __declspec(dllexport)
#else
#define ZEL_STANDIN_EXPORT __attribute__((visibility("default")))
#endif

using zel::emulator::StandinCall;
using zel::emulator::StandinLink;
using zel::emulator::StandinRequest;
using zel::emulator::StandinResponse;

// libusb's handle and context are opaque to its callers; these are ours.
struct libusb_device_handle {
  std::unique_ptr<StandinLink> link;
  std::mutex lock;  // one request at a time on the connection
};
struct libusb_context {
  char unused = 0;
};
// A device of a device list: what the instrument described (standin_wire.h).
struct libusb_device {
  uint8_t bus = 0;
  uint8_t address = 0;
  libusb_device_descriptor descriptor{};
};

namespace {

libusb_context defaultContext;

// Why the host cannot reach the instrument, once, for the host's stderr.
void sayWhy(const std::string& reason) { std::fprintf(stderr, "libusb stand-in: %s\n", reason.c_str()); }

// The instrument's answer, or a vanished device once it cannot be reached.
StandinResponse ask(libusb_device_handle* handle, const StandinRequest& request) {
  std::lock_guard<std::mutex> held(handle->lock);
  if (std::optional<StandinResponse> response = handle->link->exchange(request)) {
    return *response;
  }
  StandinResponse gone;
  gone.result = LIBUSB_ERROR_NO_DEVICE;
  return gone;
}

StandinRequest requestOf(StandinCall call) {
  StandinRequest request;
  request.call = call;
  return request;
}

uint16_t le16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | (bytes[1] << 8)); }

// The device descriptor's fields, from its bytes as USB lays them out.
libusb_device_descriptor descriptorOf(const uint8_t* bytes) {
  libusb_device_descriptor d{};
  d.bLength = bytes[0];
  d.bDescriptorType = bytes[1];
  d.bcdUSB = le16(bytes + 2);
  d.bDeviceClass = bytes[4];
  d.bDeviceSubClass = bytes[5];
  d.bDeviceProtocol = bytes[6];
  d.bMaxPacketSize0 = bytes[7];
  d.idVendor = le16(bytes + 8);
  d.idProduct = le16(bytes + 10);
  d.bcdDevice = le16(bytes + 12);
  d.iManufacturer = bytes[14];
  d.iProduct = bytes[15];
  d.iSerialNumber = bytes[16];
  d.bNumConfigurations = bytes[17];
  return d;
}

// A handle on a new connection whose open request the instrument granted;
// nullptr and the reason otherwise.
libusb_device_handle* openHandle(uint16_t vendorId, uint16_t productId, int& result) {
  std::string error;
  std::unique_ptr<StandinLink> link = zel::emulator::connectToInstrument(error);
  if (!link) {
    result = LIBUSB_ERROR_NO_DEVICE;
    return nullptr;
  }
  StandinRequest request = requestOf(StandinCall::Open);
  request.value = vendorId;
  request.index = productId;
  const std::optional<StandinResponse> response = link->exchange(request);
  result = response ? response->result : LIBUSB_ERROR_NO_DEVICE;
  if (result != LIBUSB_SUCCESS) {
    return nullptr;
  }
  libusb_device_handle* handle = new libusb_device_handle;
  handle->link = std::move(link);
  return handle;
}

}  // namespace

extern "C" {

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_init(libusb_context** context) {
  zel::emulator::EmulateOptions options;
  if (const std::optional<std::string> refused = zel::emulator::readStandinOptions(options)) {
    // The host asked for nothing wrong, so not LIBUSB_ERROR_INVALID_PARAM:
    // what failed is the set-up around it, which only stderr can explain.
    sayWhy(std::string(zel::emulator::kStandinOptionsVariable) + ": " + *refused);
    return LIBUSB_ERROR_OTHER;
  }
  std::string error;
  std::unique_ptr<StandinLink> link = zel::emulator::connectToInstrument(error);
  std::optional<StandinResponse> reached;
  if (link) {
    reached = link->exchange(requestOf(StandinCall::Init));
  }
  if (!reached || reached->result != LIBUSB_SUCCESS) {
    sayWhy(link ? "no instrument: the emulated instrument does not answer" : error);
    return LIBUSB_ERROR_OTHER;
  }
  if (context != nullptr) {
    *context = &defaultContext;
  }
  return LIBUSB_SUCCESS;
}

// Nothing is held per context: the instrument outlives every one of them,
// as a real device outlives libusb's.
ZEL_STANDIN_EXPORT void LIBUSB_CALL libusb_exit(libusb_context* /*context*/) {}

ZEL_STANDIN_EXPORT libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* /*context*/,
                                                                                     uint16_t vendorId,
                                                                                     uint16_t productId) {
  int result = LIBUSB_SUCCESS;
  return openHandle(vendorId, productId, result);
}

// The device list: the instrument while it is plugged in, else none. Its
// devices are the list's: libusb_free_device_list frees them with it
// (there is no libusb_ref_device to keep one).
ZEL_STANDIN_EXPORT ssize_t LIBUSB_CALL libusb_get_device_list(libusb_context* /*context*/, libusb_device*** list) {
  if (list == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  std::string error;
  std::unique_ptr<StandinLink> link = zel::emulator::connectToInstrument(error);
  if (!link) {
    return LIBUSB_ERROR_OTHER;
  }
  const std::optional<StandinResponse> response = link->exchange(requestOf(StandinCall::Describe));
  if (!response) {
    return LIBUSB_ERROR_OTHER;
  }
  const bool present =
      response->result == LIBUSB_SUCCESS && response->data.size() == zel::emulator::kStandinDescribedBytes;
  *list = new libusb_device* [2] {};
  if (!present) {
    return 0;
  }
  libusb_device* device = new libusb_device;
  device->bus = response->data[zel::emulator::kStandinDescribedBusAt];
  device->address = response->data[zel::emulator::kStandinDescribedAddressAt];
  device->descriptor = descriptorOf(response->data.data() + zel::emulator::kStandinDescribedDescriptorAt);
  (*list)[0] = device;
  return 1;
}

ZEL_STANDIN_EXPORT void LIBUSB_CALL libusb_free_device_list(libusb_device** list, int unrefDevices) {
  if (list == nullptr) {
    return;
  }
  for (libusb_device** device = list; unrefDevices != 0 && *device != nullptr; ++device) {
    delete *device;
  }
  delete[] list;
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_get_device_descriptor(libusb_device* device,
                                                                libusb_device_descriptor* descriptor) {
  if (device == nullptr || descriptor == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  *descriptor = device->descriptor;
  return LIBUSB_SUCCESS;
}

ZEL_STANDIN_EXPORT uint8_t LIBUSB_CALL libusb_get_bus_number(libusb_device* device) {
  return device == nullptr ? 0 : device->bus;
}

ZEL_STANDIN_EXPORT uint8_t LIBUSB_CALL libusb_get_device_address(libusb_device* device) {
  return device == nullptr ? 0 : device->address;
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_open(libusb_device* device, libusb_device_handle** handle) {
  if (device == nullptr || handle == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  int result = LIBUSB_SUCCESS;
  *handle = openHandle(device->descriptor.idVendor, device->descriptor.idProduct, result);
  return result;
}

ZEL_STANDIN_EXPORT void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
  if (handle == nullptr) {
    return;
  }
  ask(handle, requestOf(StandinCall::Close));
  delete handle;
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
  if (handle == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  StandinRequest request = requestOf(StandinCall::Claim);
  request.length = interfaceNumber;
  return ask(handle, request).result;
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interfaceNumber) {
  if (handle == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  StandinRequest request = requestOf(StandinCall::Release);
  request.length = interfaceNumber;
  return ask(handle, request).result;
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType,
                                                           uint8_t bRequest, uint16_t value, uint16_t index,
                                                           unsigned char* /*data*/, uint16_t length,
                                                           unsigned int timeoutMs) {
  if (handle == nullptr) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  StandinRequest request = requestOf(StandinCall::Control);
  request.endpoint = requestType;
  request.request = bRequest;
  request.value = value;
  request.index = index;
  request.length = length;
  request.timeoutMs = timeoutMs;
  return ask(handle, request).result;
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                                        unsigned char* data, int length, int* transferred,
                                                        unsigned int timeoutMs) {
  if (transferred != nullptr) {
    *transferred = 0;
  }
  if (handle == nullptr || length < 0 || static_cast<uint32_t>(length) > zel::emulator::kStandinLargestData) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  StandinRequest request = requestOf(StandinCall::Bulk);
  request.endpoint = endpoint;
  request.length = length;
  request.timeoutMs = timeoutMs;
  if ((endpoint & LIBUSB_ENDPOINT_IN) == 0 && length > 0) {
    request.data.assign(data, data + length);
  }
  const StandinResponse response = ask(handle, request);
  const size_t delivered = std::min(response.data.size(), static_cast<size_t>(length));
  if (delivered > 0) {
    std::memcpy(data, response.data.data(), delivered);
  }
  if (transferred != nullptr) {
    *transferred = (endpoint & LIBUSB_ENDPOINT_IN) != 0 ? static_cast<int>(delivered) : response.transferred;
  }
  return response.result;
}

}  // extern "C"
