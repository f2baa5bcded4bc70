// The control channel's commands, one a line, each answered with one line:
// "ok" once it is in effect, or "error: " and the reason; a refused line
// changes nothing.
//   xyz X,Y,Z            the colour to measure (refused outside the range)
//   counts C0,C1,C2,C3   fixed raw counts
//   ambient N            the ambient-light value
//   fault FAULT          one more fault, in the grammar of --fault; its FROM
//                        counts from when it arrives
//   clear-faults         no faults any more
//   unplug               off the bus, as a pulled cable
//   plug                 back on the bus, as a fresh device
//   rgb R,G,B            what the emulated display shows, each 0 to 1
//                        (with zel-emulate --display only)
// A colour or ambient value set here ends a --scene's lines of that kind.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "emulator/model/instrument_model.h"

namespace zel::emulator {

// What the commands act on: the emulated instrument of either transport
// (umockdev behind real libusb, or the libusb stand-in).
class ControlTarget {
 public:
  virtual ~ControlTarget() = default;
  // Runs fn on the model under the instrument's lock, with its result.
  virtual std::string withModel(const std::function<std::string(InstrumentModel&)>& fn) = 0;
  virtual void clearFaults() = 0;
  virtual void unplug() = 0;
  // Throws std::exception with the reason when the instrument cannot return.
  virtual void replug() = 0;
  // The colour the display gives off for R, G, B, as the instrument reads
  // it; nothing, with the reason in `error`, when the instrument is aimed
  // at no display.
  virtual std::optional<std::array<double, 3>> displayed(const std::array<double, 3>& rgb, std::string& error);
};

// What a display gives off for R, G, B (X, Y, Z in cd/m2); empty when the
// instrument is aimed at none.
using DisplayColours = std::function<std::array<double, 3>(const std::array<double, 3>&)>;

std::string runControlCommand(ControlTarget& device, std::string_view line);

// An answer as it goes on the wire: printable ASCII kept, every other byte
// (a control character, a raw byte of the line it answers) as \xNN, so that
// an answer never drives the terminal that shows it.
std::string printableAnswer(std::string_view text);

}  // namespace zel::emulator
