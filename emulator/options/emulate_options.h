// The emulated instrument's settings: zel-emulate's options before
// "-- COMMAND", read strictly (numbers decimal or 0x hex, the fault
// grammar's own checks), for every transport alike: zel-emulate reads them
// from its command line, the libusb stand-in from ZEL_EMULATE_OPTIONS.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "emulator/model/instrument_model.h"
#include "emulator/usb/usb_description.h"

namespace zel::emulator {

struct EmulateOptions {
  InstrumentConfig config = defaultConfig();
  UsbIds ids = defaultUsbIds();
  std::vector<Fault> faults;
  std::string logFile;
  std::string controlPath;   // --control: where the control socket is also found
  bool verbose = false;      // -v: say where the control socket is
  std::string sceneFile;     // where config.scene came from, for messages
  char** command = nullptr;  // COMMAND and its arguments, null-terminated

  // Captures: --capture FILE writes the session as a usbmon capture;
  // --replay FILE answers from a recorded one instead of the model.
  std::string captureFile;
  std::string replayFile;
  std::string replayDevice;  // --replay-device BUS:ADDR, checked when read
  bool replayTiming = false;

  // --display PROFILE: the instrument looks at a display modelled by an
  // ICC RGB profile (a path, or "srgb"), whose white gives off
  // displayWhite cd/m2 (nothing: the profile's luminance tag, else
  // kDefaultDisplayWhite), read through displayError when given (row by row).
  std::string displayProfile;
  std::optional<double> displayWhite;
  std::optional<std::array<double, 9>> displayError;

  // --help and --version: what to show instead of running anything.
  bool help = false;
  bool version = false;
};

// The largest --scene file read, in bytes: a bigger one (or one that never
// ends, such as /dev/zero) is refused.
constexpr size_t kLargestSceneBytes = 16u << 20;

// Fills `options` from argv, or gives the reason the line is refused: a
// wrong option or value, a missing "-- COMMAND", or a colour (from --xyz or
// --scene) that the instrument cannot show. Prints nothing. With --help or
// --version it stops there, with options.help or options.version set and
// no command.
std::optional<std::string> parseOptions(int argc, char** argv, EmulateOptions& options);

}  // namespace zel::emulator
