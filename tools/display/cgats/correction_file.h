// The correction matrix file (.ccmx, CGATS sheet CCMX): the 3x3 matrix that
// takes this instrument's XYZ to the reference instrument's on one display,
// as three sets (the matrix's rows) of XYZ_X XYZ_Y XYZ_Z, with INSTRUMENT,
// DISPLAY and REFERENCE naming what it was made with, COLOR_REP "XYZ",
// CREATED, and where known TECHNOLOGY and DISPLAY_TYPE_REFRESH.
#pragma once

#include <string>

#include "tools/common/outcome.h"
#include "tools/display/common/matrix3.h"

namespace zel::display {

struct CorrectionMatrix {
  Matrix3 matrix;  // reference ≈ matrix · measured
  std::string instrument;
  std::string display;
  std::string reference;
  std::string technology;  // TECHNOLOGY: what the display is built with; not written when empty
  std::string refresh;     // DISPLAY_TYPE_REFRESH: "YES" or "NO"; not written when empty
};

// Reads a correction. Refused, the file named first: not CGATS or not
// parsing (the line named); another sheet type than CCMX; a missing field,
// not exactly three sets, a cell that is no number (the row named); a
// singular matrix.
tools::Outcome<CorrectionMatrix> readCorrection(const std::string& path);
tools::Outcome<CorrectionMatrix> readCorrectionText(const std::string& text, const std::string& name);

// Writes a correction; refused for a singular matrix, or with the system's
// reason when the file cannot be written.
tools::Outcome<void> writeCorrection(const CorrectionMatrix& correction, const std::string& path);
tools::Outcome<std::string> correctionText(const CorrectionMatrix& correction);

}  // namespace zel::display
