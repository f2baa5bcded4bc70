// The lookup tables of a display profile for a display whose channels do
// not add (each dims or lifts the others): A2B0, RGB to the profile
// connection space, from the fitted matrix/curve model corrected by what
// the measured patches show it misses; and B2A0, the inverse of A2B0 found
// node by node.
#pragma once

#include <lcms2.h>

#include "tools/common/outcome.h"
#include "tools/display/common/patches.h"
#include "tools/display/profile/display_model.h"

namespace zel::display {

// Nodes along each axis of the two tables' grids.
constexpr int kLutGridPoints = 33;

// Writes A2B0 and B2A0 into `profile` (made on `context`, with its
// chromatic adaptation tag, if any, written already: the tables take the
// display's colours to D50 through it).
// A2B0: the model's curves, scaled to run from 0 to 1, then a grid over
// their values. Between and near the measured patches the grid follows a
// smoothing spline through their departures from the model in CIELAB
// (smoothed as cross-validation finds the readings' noise); far from
// every patch it falls back to the model.
// B2A0: curves that scale the PCS to the grid's reach (a little beyond
// the white's), then a grid of the inputs of A2B0's grid that it takes to
// each node (continued beyond 0..1 out of the gamut, as that grid's last
// cells run on), then the inverse of A2B0's curves, which clips them to
// RGB 0..1.
// Refused: a chart of fewer than 5 colours; one whose departures give no
// spline (its equations unsolvable); LittleCMS failing to make or write a table (its message
// goes to the context's error handler).
tools::Outcome<void> writeLookupTables(cmsContext context, cmsHPROFILE profile, const Measurement& measurement,
                                       const DisplayModel& model);

}  // namespace zel::display
