// The tools' help line for each error code; the names come from zel.h.
#include "tools/reading/error_names.h"

#include <array>
#include <cstddef>
#include <iterator>

#include "zel.h"

namespace zel::tools {

namespace {

#ifdef _WIN32
// libusb reaches an instrument on Windows only through a driver bound to it.
constexpr const char* kNoInstrumentHelp =
    "no instrument found; check the cable, the product ID (--product-id) and that the instrument is bound to "
    "the WinUSB driver";
#else
// Chosen at compile time. Outside Windows, access to a USB device depends on the user's
// permissions, which is why the text points to the udev rule.
constexpr const char* kNoInstrumentHelp =
    "no instrument found; check the cable, the product ID (--product-id) and permissions (the udev rule "
    "70-zel.rules)";
#endif

#ifdef _WIN32
// Windows has no kernel driver to unbind: the device is held by a program.
constexpr const char* kBusyHelp = "the instrument is in use; close the other program that has it open";
#else
constexpr const char* kBusyHelp =
    "the instrument is in use; close other programs that use it, or unbind a kernel driver holding it";
#endif

// Holds no name, so that a row cannot disagree with zel.h; table() adds it.
struct Help {
  uint32_t code;
  const char* help;
};

// A new code needs only a row here: the count and the table follow from this array, and its order
// is the order errorNames lists. ZEL_OK has a row for a call that failed while the recorded code
// still says success.
constexpr Help kHelp[] = {
    {ZEL_OK, "the call failed without recording a reason"},
    {ZEL_ERR_NOT_STARTED, "the library was not started; start it before reading"},
    {ZEL_ERR_INVALID_PARAMETER, "an argument was refused; choose a calibration index from 0 to 3"},
    {ZEL_ERR_WRITE_FAILED,
     "a command could not be sent; check the cable and try again, replugging the instrument if it persists"},
    {ZEL_ERR_READ_FAILED,
     "the instrument's reply was missing or malformed; check the cable, replug the instrument and try again"},
    {ZEL_ERR_CALIBRATION_NOT_SUPPORTED, "this instrument model has no calibration choice; leave out --calibration"},
    {ZEL_ERR_USB_INIT_FAILED,
     "libusb could not start; check that USB is available to this process (in a container: /dev/bus/usb)"},
    {ZEL_ERR_DEVICE_NOT_FOUND, kNoInstrumentHelp},
    {ZEL_ERR_CLAIM_FAILED, kBusyHelp},
    {ZEL_ERR_CONTROL_REQUEST_FAILED, "the instrument refused to open a session; replug it and try again"},
    {ZEL_ERR_CHECKSUM,
     "a calibration or setup record arrived damaged; try again, and replug the instrument if it persists"},
    {ZEL_ERR_ALREADY_STARTED, "the library was already started in this process"},
};

constexpr std::size_t kCount = std::size(kHelp);

// Each entry under the name that zel_error_name gives its code.
const std::array<ErrorName, kCount>& table() {
  // Filled on the first call, because zel_error_name is called at run time. C++ runs this
  // initialisation once even with several threads, and the entries then stay in place until the
  // program ends.
  static const std::array<ErrorName, kCount> entries = [] {
    std::array<ErrorName, kCount> named{};
    for (std::size_t i = 0; i < kCount; ++i) {
      named[i] = ErrorName{kHelp[i].code, zel_error_name(kHelp[i].code), kHelp[i].help};
    }
    return named;
  }();
  return entries;
}

}  // namespace

// Searches in table order, so the first row would win if a code stood there twice. The pointer
// leads into the static table: the caller must not free it and may keep it.
const ErrorName* findErrorName(uint32_t code) {
  for (const ErrorName& entry : table()) {
    if (entry.code == code) {
      return &entry;
    }
  }
  return nullptr;
}

// `count` must point to a valid integer, as it is written without a test. The result is the first
// element of an array of that length, owned by the table.
const ErrorName* errorNames(int32_t* count) {
  *count = static_cast<int32_t>(kCount);
  return table().data();
}

}  // namespace zel::tools
