// How the plot keeps a picture of a usable size for any log: past
// kMostDrawnReadings, a diagram shows a thinned set of the readings.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/plot/plot_geometry.h"

namespace zel::tools::plot {

inline constexpr size_t kMostDrawnReadings = 2000;

// The readings to draw in the frame: all when there are few; else one per
// cell of the page, the cells grown until no more than kMostDrawnReadings
// are left, so that outliers stay while a cloud is thinned.
std::vector<Chromaticity> drawnReadings(const Frame& f, const std::vector<Chromaticity>& readings);

}  // namespace zel::tools::plot
