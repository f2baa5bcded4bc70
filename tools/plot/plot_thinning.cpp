// The thinning of many readings in a diagram: one reading per cell of the
// page, the cells grown until few enough are left.
#include "tools/plot/plot_thinning.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace zel::tools::plot {

std::vector<Chromaticity> drawnReadings(const Frame& f, const std::vector<Chromaticity>& readings) {
  std::vector<Chromaticity> inside;
  for (const Chromaticity& p : readings) {
    if (f.contains(p)) inside.push_back(p);
  }
  if (inside.size() <= kMostDrawnReadings) return inside;
  // Cells of 1, 2, 4 ... pixels: the last holds the whole frame in one.
  const int sizes = static_cast<int>(std::ceil(std::log2(std::max({f.width, f.height, 1.0})))) + 1;
  for (int i = 0;; ++i) {
    const double cell = std::ldexp(1.0, i);
    std::set<std::pair<long, long>> seen;
    std::vector<Chromaticity> kept;
    for (const Chromaticity& p : inside) {
      const long col = static_cast<long>((f.px(p.first) - f.left) / cell);
      const long row = static_cast<long>((f.py(p.second) - f.top) / cell);
      if (seen.insert({col, row}).second) kept.push_back(p);
    }
    if (kept.size() <= kMostDrawnReadings || i >= sizes) return kept;
  }
}

}  // namespace zel::tools::plot
