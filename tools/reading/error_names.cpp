// Readable names and a line of help for the library's error codes, in one
// table.
#include "tools/reading/error_names.h"

#include "zel.h"

namespace zel::tools {

namespace {

#ifdef _WIN32
// libusb reaches an instrument on Windows only through a driver bound to it.
constexpr const char* kNoInstrumentHelp =
    "no instrument found; check the cable, the product ID (--product-id) and that the instrument is bound to "
    "the WinUSB driver";
#else
constexpr const char* kNoInstrumentHelp =
    "no instrument found; check the cable, the product ID (--product-id) and permissions (the udev rule "
    "70-zel.rules)";
#endif

constexpr ErrorName kErrorNames[] = {
    {ZEL_OK, "ZEL_OK", "the call failed without recording a reason"},
    {ZEL_ERR_NOT_STARTED, "ZEL_ERR_NOT_STARTED", "the library was not started; start it before reading"},
    {ZEL_ERR_INVALID_PARAMETER, "ZEL_ERR_INVALID_PARAMETER",
     "an argument was refused; choose a calibration index from 0 to 3"},
    {ZEL_ERR_WRITE_FAILED, "ZEL_ERR_WRITE_FAILED",
     "a command could not be sent; check the cable and try again, replugging the instrument if it persists"},
    {ZEL_ERR_READ_FAILED, "ZEL_ERR_READ_FAILED",
     "the instrument's reply was missing or malformed; check the cable, replug the instrument and try again"},
    {ZEL_ERR_CALIBRATION_NOT_SUPPORTED, "ZEL_ERR_CALIBRATION_NOT_SUPPORTED",
     "this instrument model has no calibration choice; leave out --calibration"},
    {ZEL_ERR_USB_INIT_FAILED, "ZEL_ERR_USB_INIT_FAILED",
     "libusb could not start; check that USB is available to this process (in a container: /dev/bus/usb)"},
    {ZEL_ERR_DEVICE_NOT_FOUND, "ZEL_ERR_DEVICE_NOT_FOUND", kNoInstrumentHelp},
    {ZEL_ERR_CLAIM_FAILED, "ZEL_ERR_CLAIM_FAILED",
     "the instrument is in use; close other programs that use it, or unbind a kernel driver holding it"},
    {ZEL_ERR_CONTROL_REQUEST_FAILED, "ZEL_ERR_CONTROL_REQUEST_FAILED",
     "the instrument refused to open a session; replug it and try again"},
    {ZEL_ERR_CHECKSUM, "ZEL_ERR_CHECKSUM",
     "a calibration or setup record arrived damaged; try again, and replug the instrument if it persists"},
    {ZEL_ERR_ALREADY_STARTED, "ZEL_ERR_ALREADY_STARTED", "the library was already started in this process"},
};

}  // namespace

const ErrorName* findErrorName(uint32_t code) {
  for (const ErrorName& entry : kErrorNames) {
    if (entry.code == code) {
      return &entry;
    }
  }
  return nullptr;
}

const ErrorName* errorNames(int32_t* count) {
  *count = static_cast<int32_t>(sizeof kErrorNames / sizeof kErrorNames[0]);
  return kErrorNames;
}

}  // namespace zel::tools
