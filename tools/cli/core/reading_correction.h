// A correction matrix as readings go through it: X, Y, Z multiplied by it
// before anything is derived from them, and the name the logs record.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "colorimetry/colorimetry.h"

namespace zel::tools {

struct ReadingCorrection {
  // Row-major; the corrected X, Y, Z are matrix · (X, Y, Z).
  std::array<std::array<double, 3>, 3> matrix;
  std::string name;  // as logs record it (correctionLogName of the file)
  // The instrument the matrix was made for (the file's INSTRUMENT, as
  // printable text), empty when the file names none.
  std::string instrument = {};
};

// What zel-read says on standard error when a correction was made for
// another instrument than the one it reads, or nothing: a correction names
// its instrument as a measurement does ("model 11, ..."); one of another
// model is another instrument's.
std::string correctionMismatch(const ReadingCorrection& correction, unsigned model, const std::string& instrument);

// The library's thousandths corrected in place, rounded to thousandths. A
// value that is not available (INT32_MIN) makes all three so, since each
// corrected value depends on all three; so does a result outside the
// thousandths' range.
void correctThousandths(const ReadingCorrection& correction, int32_t (&raw)[3]);

// How far below zero each corrected X, Y, Z (cd/m2) may lie and still be
// zero for what is physical: the instrument rounds each value to a
// thousandth (half of one either way), the matrix makes that at most half
// a thousandth times the sum of its row's magnitudes, and the corrected
// value is rounded to a thousandth again (another half).
colorimetry::Xyz correctionRounding(const ReadingCorrection& correction);

// The file's name without its folder, as a log field: a comma, a quote, a
// backslash or a control character becomes '_', so that the name needs no
// quoting in CSV and no escaping in JSON.
std::string correctionLogName(const std::string& path);

}  // namespace zel::tools
