// The measurement file (.ti3, CGATS sheet CTI3, DEVICE_CLASS "DISPLAY",
// COLOR_REP "RGB_XYZ"): each patch's RGB and the XYZ measured, scaled so
// that the white's Y is 100, with the white's absolute XYZ in cd/m² as
// LUMINANCE_XYZ_CDM2 "X Y Z" and the instrument, its calibration and the
// correction applied as INSTRUMENT, CALIBRATION_INDEX and CORRECTION.
#pragma once

#include <string>

#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"

namespace zel::display {

// The largest X, Y or Z (cd/m2) the instrument gives: the library hands out
// thousandths in 32 bits. A file's value beyond it (before or after the
// white's scale) came from no measurement.
constexpr double kLargestReading = 2147483.647;

// Reads a measurement into absolute XYZ (cd/m²). Refused, with the file
// named first: not CGATS or not parsing (the line named); another sheet
// type, device class or colour representation; a missing field or a cell
// that is no number (the sample named); any refusal of readPatchRows;
// LUMINANCE_XYZ_CDM2 that is not three numbers with a positive Y; an X, Y
// or Z (absolute, and the luminance's) beyond kLargestReading (the sample
// named); INSTRUMENT, CALIBRATION_INDEX or CORRECTION with a control
// character.
// MEASUREMENT_STATE "PARTIAL" marks a file to resume; a partial file
// written before its white was measured has XYZ_UNITS "CDM2" instead of
// LUMINANCE_XYZ_CDM2.
tools::Outcome<Measurement> readMeasurement(const std::string& path);
tools::Outcome<Measurement> readMeasurementText(const std::string& text, const std::string& name);

// The file of a measurement; its XYZ scaled by the white (the first patch
// at RGB 100, 100, 100). A complete measurement without a white with a
// positive Y is refused; a partial one without it is written in cd/m².
// Refused also with the system's reason when the file cannot be written.
tools::Outcome<void> writeMeasurement(const Measurement& measurement, const std::string& path);
tools::Outcome<std::string> measurementText(const Measurement& measurement);

// The journal of a run, kept beside its file while the run goes on: the
// CGATS text of a partial measurement in cd/m² (XYZ_UNITS "CDM2",
// MEASUREMENT_STATE "PARTIAL", the instrument's keywords), which stops
// after BEGIN_DATA and has no NUMBER_OF_SETS, and then one data line per
// patch, appended as each is measured. An XYZ that ten significant digits
// would not give back exactly (a mean of several readings) is written to
// all its digits as a quoted string, which LittleCMS keeps as it is.
std::string journalHead(const Measurement& keywords);
std::string journalLine(const MeasuredPatch& patch);

// The journal's patches, up to its last whole line (a line cut short by an
// end in the middle of a write is left out), as readMeasurementText reads
// them, with its refusals, and partial whatever its MEASUREMENT_STATE; refused also without the journal's head or
// without a whole line (a run writes its journal with its first patch).
tools::Outcome<Measurement> readJournalText(const std::string& text, const std::string& name);

}  // namespace zel::display
