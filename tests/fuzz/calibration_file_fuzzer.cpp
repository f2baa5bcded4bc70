// The calibration file's reader (tools/display/cgats) over any text, as
// zel-read profile --calibration and calibration load read a .cal from
// elsewhere: what is read keeps the reader's rules (three curves of one
// length, 2 entries or more, every value from 0 to 1), and once written
// reads back to the same curves.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/display/cgats/calibration_file.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zelfuzz::require;
  const std::string text(zelfuzz::textOf(data, size));
  const auto read = zel::display::readCalibrationText(text, "fuzz.cal");
  require(read || !read.error.empty());
  if (!read) return 0;
  const std::size_t entries = read->curves[0].size();
  require(entries >= 2);
  for (const auto& curve : read->curves) {
    require(curve.size() == entries);
    for (double v : curve) require(v >= 0.0 && v <= 1.0);
  }
  const auto written = zel::display::calibrationText(*read.value);
  require(static_cast<bool>(written));
  const auto again = zel::display::readCalibrationText(*written.value, "again.cal");
  require(static_cast<bool>(again));
  for (std::size_t c = 0; c < 3; ++c) {
    require(again->curves[c].size() == entries);
    for (std::size_t i = 0; i < entries; ++i) require(std::fabs(again->curves[c][i] - read->curves[c][i]) <= 1e-9);
  }
  return 0;
}
