// A USB connection with the instrument: libusb's default context, the open
// device and interface 0 claimed, held together for one operation.
#pragma once

#include <cstdint>

#include "link/result.h"

struct libusb_device_handle;

namespace zel {

// The open device handle; null when no device was opened.
using DeviceConnection = libusb_device_handle*;

constexpr unsigned ZEL_TIMEOUT_MS = 5000;  // per USB step, in milliseconds
constexpr int ZEL_INTERFACE = 0;

// The vendor request that every connection begins with.
constexpr uint8_t ZEL_OPEN_REQUEST_TYPE = 0x41;  // host to device, vendor, interface
constexpr uint8_t ZEL_OPEN_REQUEST = 2;
constexpr uint16_t ZEL_OPEN_REQUEST_VALUE = 2;
constexpr uint16_t ZEL_OPEN_REQUEST_INDEX = 0;  // interface 0

// Opens a connection for state.productId. Returns kLinkOk when open;
// kLinkFailed when not, with the reason in state.linkError (flag 1):
//   ZEL_ERR_USB_INIT_FAILED         libusb_init failed; nothing to give back
//   ZEL_ERR_DEVICE_NOT_FOUND        no such device, or it could not be opened
//   ZEL_ERR_CLAIM_FAILED            interface 0 could not be claimed
//   ZEL_ERR_CONTROL_REQUEST_FAILED  the open request was refused
// Writes the handle found into *connection (null when none). After a
// failure everything taken has been given back: do not close.
int openConnection(DeviceConnection* connection);

// Releases interface 0, closes the handle, gives back the context. Exactly
// once per successful openConnection. Leaves state.linkError alone.
void closeConnection(DeviceConnection connection);

// Copies state.linkError into *code and *flag.
void copyLinkError(uint32_t* code, uint32_t* flag);

}  // namespace zel
