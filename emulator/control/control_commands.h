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
//   calibration FILE     the display's graphics card loads the curves of
//                        FILE (a .cal, or a profile's vcgt tag): what it
//                        shows from now on, and what it shows now, goes
//                        through them (with zel-emulate --display only)
//   calibration off      no curves any more
// A colour or ambient value set here ends a --scene's lines of that kind.
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "emulator/model/instrument_model.h"

namespace zel::emulator {

// A graphics card's curves: red, green, blue, each of 2 or more entries
// from 0 to 1 at even steps.
using DisplayCurves = std::array<std::vector<double>, 3>;

// The display the instrument is aimed at (zel-emulate --display), as the
// commands use it. Everything but readCurves is called with the model's
// lock held (ControlTarget::withModel), which keeps the curves and the
// colours made through them together.
class ControlledDisplay {
 public:
  virtual ~ControlledDisplay() = default;
  // What R, G, B (each 0 to 1) gives off through the curves in use, as the
  // instrument reads it: X, Y, Z in cd/m2.
  virtual std::array<double, 3> shown(const std::array<double, 3>& rgb) const = 0;
  // The curves of a calibration file or of a profile's vcgt tag; nothing,
  // with `error` saying why, for a file that holds none.
  virtual std::optional<DisplayCurves> readCurves(const std::string& path, std::string& error) const = 0;
  virtual std::optional<DisplayCurves> curves() const = 0;
  virtual void useCurves(const std::optional<DisplayCurves>& curves) = 0;
};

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
  // The display the instrument is aimed at; none by default.
  virtual ControlledDisplay* display() { return nullptr; }
};

std::string runControlCommand(ControlTarget& device, std::string_view line);

// An answer as it goes on the wire: printable ASCII kept, every other byte
// (a control character, a raw byte of the line it answers) as \xNN, so that
// an answer never drives the terminal that shows it.
std::string printableAnswer(std::string_view text);

}  // namespace zel::emulator
