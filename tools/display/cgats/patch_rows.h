// The SAMPLE_ID and RGB columns that charts and measurements share, read
// from a loaded sheet and checked before anything is measured or computed.
#pragma once

#include <string>
#include <vector>

#include "tools/common/outcome.h"
#include "tools/display/cgats/it8_sheet.h"
#include "tools/display/common/patches.h"

namespace zel::display {

// The sheet's patches in file order. Refused, with the sample and set
// named: a missing field, a sheet without sets, an empty or repeated
// SAMPLE_ID, an RGB value that is no number or lies outside 0 to 100.
tools::Outcome<std::vector<ChartPatch>> readPatchRows(const It8Sheet& sheet);

// The number in one cell of a field that the caller found; the message
// names the sample, the set and the field.
tools::Outcome<double> readNumberCell(const It8Sheet& sheet, int row, int column, const std::string& field,
                                      const std::string& sampleId);

// The fields every chart and measurement begins with.
extern const std::vector<std::string> kPatchFields;

// Writes the patches' SAMPLE_ID and RGB into the first four columns.
void writePatchRows(It8Sheet& sheet, const std::vector<ChartPatch>& patches);

}  // namespace zel::display
