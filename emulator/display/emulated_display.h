// The display the emulated instrument is aimed at: an ICC RGB display
// profile (a file, or the built-in sRGB) through LittleCMS, turning what the
// display is told to show (R, G, B, each 0 to 1) into the colour it gives
// off, in the display's own terms: CIE X, Y, Z in cd/m2 with its white at
// the set luminance (an sRGB display's white reads D65, not the profile
// connection space's D50), optionally through an error matrix, as a
// colorimeter reads a display technology it was not calibrated for.
#pragma once

#include <array>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zel::emulator {

struct DisplayConfig {
  std::string profile;  // a profile's path, or "srgb"
  // cd/m2 of the white (R = G = B = 1); nothing: the profile's luminance
  // tag, or kDefaultDisplayWhite for a profile without one.
  std::optional<double> whiteLuminance;
  // Row by row: what the instrument reads is error · XYZ; none reads XYZ.
  std::optional<std::array<double, 9>> error;
  // The graphics card's curves (red, green, blue; 2 or more entries from 0
  // to 1 each): a colour shown goes through them, interpolated between
  // entries, before the display gives it off; none shows it as it is.
  std::optional<std::array<std::vector<double>, 3>> calibration;
};

// The curves of a calibration file (CGATS sheet CAL, fields RGB_I RGB_R
// RGB_G RGB_B) or of a profile's vcgt tag; nothing, with `error` saying
// why, for a file that is neither.
std::optional<std::array<std::vector<double>, 3>> readDisplayCalibration(const std::string& path, std::string& error);

constexpr double kDefaultDisplayWhite = 120.0;
// The brightest white a display is taken to have; beyond it, no colorimeter
// would be in range anyway.
constexpr double kLargestDisplayWhite = 10000.0;
// The largest profile file read, in bytes: a display profile, even one with
// large tables, holds far less.
constexpr size_t kLargestProfileBytes = 64u << 20;

class EmulatedDisplay {
 public:
  // Opens the profile and makes the one transform that every colour goes
  // through. Returns nothing, with `error` saying why, when the profile
  // cannot be read, is not an RGB display (or output) profile, gives no
  // light at its white (primaries of zero), or the luminance is not a
  // positive finite number up to kLargestDisplayWhite (a luminance tag out
  // of that range is not used).
  static std::unique_ptr<EmulatedDisplay> open(const DisplayConfig& config, std::string& error);
  ~EmulatedDisplay();
  EmulatedDisplay(const EmulatedDisplay&) = delete;
  EmulatedDisplay& operator=(const EmulatedDisplay&) = delete;

  // The colour that R, G, B (each 0 to 1) gives off, as the instrument
  // sees it: X, Y, Z in cd/m2.
  std::array<double, 3> shown(const std::array<double, 3>& rgb) const;

  // As opened, with the curves in use: whiteLuminance holds the
  // luminance in use.
  const DisplayConfig& config() const { return config_; }

  // The graphics card's curves from now on (as DisplayConfig's), or none.
  void useCalibration(std::optional<std::array<std::vector<double>, 3>> calibration) {
    config_.calibration = std::move(calibration);
  }

 private:
  struct Engine;
  EmulatedDisplay(DisplayConfig config, std::unique_ptr<Engine> engine);
  DisplayConfig config_;
  std::unique_ptr<Engine> engine_;
};

}  // namespace zel::emulator
