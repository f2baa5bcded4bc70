// How the plot keeps a picture of a usable size for any log: past
// kMostDrawnReadings, a diagram shows a thinned set of the readings.
#pragma once

#include <cstddef>
#include <vector>

#include "tools/plot/plot_geometry.h"

namespace zel::tools::plot {

inline constexpr size_t kMostDrawnReadings = 2000;

// The readings to draw in a frame, taken one at a time: all when there are
// few; else one per cell of the page, the cells grown until no more than
// kMostDrawnReadings are left, so that outliers stay while a cloud is
// thinned. Each size of cell keeps only the cells it has seen and no more
// than kMostDrawnReadings readings, so a log of any length takes the same
// memory.
class Thinning {
 public:
  explicit Thinning(const Frame& f);

  void add(const Chromaticity& p);
  std::vector<Chromaticity> drawn() const;

 private:
  struct CellSize {
    double cell;
    size_t columns;
    size_t rows;
    std::vector<unsigned char> seen;
    std::vector<Chromaticity> kept;
    bool tooMany = false;
  };
  // Adds p, at x, y pixels from the frame's corner, to one size of cell.
  void addAt(CellSize& size, double x, double y, const Chromaticity& p, bool last);

  Frame frame_;
  size_t inside_ = 0;
  std::vector<Chromaticity> firstInside_;
  std::vector<CellSize> sizes_;
};

}  // namespace zel::tools::plot
