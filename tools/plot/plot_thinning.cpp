// The thinning of many readings in a diagram: one reading per cell of the
// page, the cells grown until few enough are left.
#include "tools/plot/plot_thinning.h"

#include <algorithm>
#include <cmath>

namespace zel::tools::plot {

Thinning::Thinning(const Frame& f) : frame_(f) {
  // Cells of 1, 2, 4 ... pixels: the last holds the whole frame in one.
  const int largest = static_cast<int>(std::ceil(std::log2(std::max({f.width, f.height, 1.0})))) + 1;
  for (int i = 0; i <= largest; ++i) {
    const double cell = std::ldexp(1.0, i);
    // A point on the far edge may round a column past the width.
    const size_t columns = static_cast<size_t>(f.width / cell) + 2;
    const size_t rows = static_cast<size_t>(f.height / cell) + 2;
    sizes_.push_back(CellSize{cell, columns, rows, std::vector<unsigned char>(columns * rows, 0), {}, false});
  }
}

void Thinning::addAt(CellSize& size, double x, double y, const Chromaticity& p, bool last) {
  const double col = x / size.cell;
  const double row = y / size.cell;
  const size_t c = std::min(size.columns - 1, static_cast<size_t>(std::max(0.0, col)));
  const size_t r = std::min(size.rows - 1, static_cast<size_t>(std::max(0.0, row)));
  if (size.seen[r * size.columns + c] != 0) return;
  size.seen[r * size.columns + c] = 1;
  // The largest cells are drawn however many they keep; any other size
  // with too many is not drawn, and need keep no more.
  if (!last && size.kept.size() >= kMostDrawnReadings) {
    size.tooMany = true;
    size.kept.clear();
    size.kept.shrink_to_fit();
    size.seen.clear();
    size.seen.shrink_to_fit();
    return;
  }
  size.kept.push_back(p);
}

void Thinning::add(const Chromaticity& p) {
  if (!frame_.contains(p)) return;
  ++inside_;
  if (firstInside_.size() <= kMostDrawnReadings) firstInside_.push_back(p);
  // Where it lies in the frame, in pixels from its corner, the same for
  // every size of cell.
  const double x = frame_.px(p.first) - frame_.left;
  const double y = frame_.py(p.second) - frame_.top;
  for (size_t i = 0; i < sizes_.size(); ++i) {
    if (!sizes_[i].tooMany) addAt(sizes_[i], x, y, p, i + 1 == sizes_.size());
  }
}

std::vector<Chromaticity> Thinning::drawn() const {
  if (inside_ <= kMostDrawnReadings) return firstInside_;
  for (const CellSize& size : sizes_) {
    if (!size.tooMany) return size.kept;
  }
  return sizes_.back().kept;
}

}  // namespace zel::tools::plot
