// The libusb stand-in's connection to the emulated instrument: one per
// open device handle (and one for each libusb_init), so that the stand-in
// holds nothing that outlives the calls it serves. Over a named pipe to
// zel-emulate.exe on Windows (standin_link_windows.cpp); on Linux to an
// instrument in the stand-in's own process, through the same frames
// (standin_link_local.cpp).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "emulator/standin/standin_wire.h"

namespace zel::emulator {

class StandinLink {
 public:
  virtual ~StandinLink() = default;
  // The response to request; nothing once the instrument cannot be reached.
  virtual std::optional<StandinResponse> exchange(const StandinRequest& request) = 0;
};

// A new connection, or nullptr with why in error.
std::unique_ptr<StandinLink> connectToInstrument(std::string& error);

}  // namespace zel::emulator
