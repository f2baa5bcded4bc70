// The CIE 1931 standard colorimetric observer (2 degrees), as the CIE
// tabulates it at 1 nm from 360 nm to 830 nm.
#pragma once

namespace zel::colorimetry {

struct ColourMatchingRow {
  int nanometres;
  double xBar;
  double yBar;
  double zBar;
};

constexpr int kObserverRows = 471;
constexpr int kObserverFirstNm = 360;
constexpr int kObserverStepNm = 1;

extern const ColourMatchingRow kCie1931Observer[kObserverRows];

}  // namespace zel::colorimetry
