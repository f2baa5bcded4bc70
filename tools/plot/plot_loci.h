// What the plot's diagrams draw around the readings: the spectral locus,
// the Planckian locus with its temperature marks, the standard gamuts and
// their legend, D65 and the wavelengths. Labels are placed through `labels`
// so that none covers another.
#pragma once

#include <sstream>
#include <vector>

#include "tools/plot/plot_geometry.h"
#include "tools/plot/plot_labels.h"

namespace zel::tools::plot {

// The spectral locus in x, y.
std::vector<Chromaticity> spectralLocus();
// The Planckian locus in x, y from `fromKelvin` to `toKelvin`.
std::vector<Chromaticity> planckianLocus(double fromKelvin, double toKelvin);

// A mark across the Planckian locus at each of `kelvins` in the frame, with
// its temperature; a mark whose label finds no room is left out.
void planckianMarks(std::ostringstream& svg, const Plane& plane, const Frame& f, const std::vector<double>& kelvins,
                    double tickLength, double fontSize, Labels& labels);
// D65 and its label, drawn over the readings with a halo so that both stay
// readable among them.
void d65Mark(std::ostringstream& svg, const Plane& plane, const Frame& f, double fontSize, Labels& labels);
// The sRGB, Display P3 and BT.2020 triangles; their sides are kept free of
// labels when `labels` is given.
void gamutPolygons(std::ostringstream& svg, const Plane& plane, const Frame& f, Labels* labels);
// Marks on the spectral locus at round wavelengths, labelled outside it.
void wavelengthLabels(std::ostringstream& svg, const Plane& plane, const Frame& f, Labels& labels);

// The legend of the gamuts and the readings, top right in the frame, and
// the box it takes there.
void legend(std::ostringstream& svg, const Frame& f);
Box legendBox(const Frame& f);

}  // namespace zel::tools::plot
