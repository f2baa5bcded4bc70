// zel-emulate's command line: the options before "-- COMMAND", read
// strictly (numbers decimal or 0x hex, the fault grammar's own checks), and
// the help text.
#pragma once

#include <string>
#include <vector>

#include "emulator/model/instrument_model.h"
#include "emulator/usb/usb_description.h"

namespace zel::emulator {

// The exit status of a wrong command line.
constexpr int kUsageError = 2;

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
};

// The largest --scene file read, in bytes: a bigger one (or one that never
// ends, such as /dev/zero) is refused.
constexpr size_t kLargestSceneBytes = 16u << 20;

// Reads the command line. Prints the help and exits 0 for --help, the
// version for --version; prints what is wrong and exits with kUsageError
// for a wrong command line, and for a colour (from --xyz or --scene) that
// the instrument cannot show.
EmulateOptions parseOptions(int argc, char** argv);

}  // namespace zel::emulator
