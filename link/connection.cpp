// Opening and closing a connection: libusb's default context, the device,
// interface 0 and the vendor request, each given back on failure.
#include "link/connection.h"

#include <libusb.h>

#include "api/state.h"
#include "link/link_error.h"
#include "zel.h"
#include "zel_config.h"

namespace zel {

namespace {

constexpr uint16_t ZEL_VENDOR_ID = ZEL_CONFIG_VENDOR_ID;

// Undoes a partial opening in reverse order and records why it failed.
int failOpening(libusb_device_handle* handle, uint32_t code) {
  if (handle != nullptr) {
    libusb_close(handle);
  }
  libusb_exit(nullptr);
  setLinkError(code);
  return kLinkFailed;
}

}  // namespace

int openConnection(DeviceConnection* connection) {
  clearLinkError();
  if (libusb_init(nullptr) < 0) {
    // A failed init has taken nothing, so libusb_exit must not run.
    setLinkError(ZEL_ERR_USB_INIT_FAILED);
    return kLinkFailed;
  }
  libusb_device_handle* handle = libusb_open_device_with_vid_pid(nullptr, ZEL_VENDOR_ID, state.productId);
  *connection = handle;
  if (handle == nullptr) {
    return failOpening(nullptr, ZEL_ERR_DEVICE_NOT_FOUND);
  }
  if (libusb_claim_interface(handle, ZEL_INTERFACE) < 0) {
    return failOpening(handle, ZEL_ERR_CLAIM_FAILED);
  }
  // Closing the handle also gives up the claim, so a refused request does
  // not release the interface first.
  if (libusb_control_transfer(handle, ZEL_OPEN_REQUEST_TYPE, ZEL_OPEN_REQUEST, ZEL_OPEN_REQUEST_VALUE,
                              ZEL_OPEN_REQUEST_INDEX, nullptr, 0, ZEL_TIMEOUT_MS) < 0) {
    return failOpening(handle, ZEL_ERR_CONTROL_REQUEST_FAILED);
  }
  return kLinkOk;
}

void closeConnection(DeviceConnection connection) {
  // Nothing useful can be done about a failed release: the close follows.
  (void)libusb_release_interface(connection, ZEL_INTERFACE);
  libusb_close(connection);
  libusb_exit(nullptr);
}

void copyLinkError(uint32_t* code, uint32_t* flag) {
  *code = state.linkError.code;
  *flag = state.linkError.flag;
}

}  // namespace zel
