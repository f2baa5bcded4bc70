// The CIE 1931 standard colorimetric observer (2 degrees), as the CIE
// tabulates it at 5 nm from 380 nm to 780 nm.
#pragma once

namespace zel::tools {

struct ColourMatchingRow {
  int nanometres;
  double xBar;
  double yBar;
  double zBar;
};

constexpr int kObserverRows = 81;
constexpr int kObserverFirstNm = 380;
constexpr int kObserverStepNm = 5;

extern const ColourMatchingRow kCie1931Observer[kObserverRows];

}  // namespace zel::tools
