// What the diagrams draw around the readings: the spectral locus and its
// wavelengths, the Planckian locus and its temperatures, the standard
// gamuts and their legend, and D65.
#include "tools/plot/plot_loci.h"

#include <cmath>
#include <cstdio>
#include <iterator>

#include "colorimetry/cie1931_observer.h"
#include "colorimetry/colorimetry.h"

namespace zel::tools::plot {

namespace {

// The corners are in CIE 1931 xy whatever plane is drawn; gamutCorners converts them. Both strings
// go into the SVG unescaped, so they must hold no markup characters.
struct Primaries {
  const char* name;
  const char* colour;
  double xy[3][2];
};

// Red, green and blue primaries of the standard gamuts (IEC 61966-2-1,
// SMPTE EG 432-1, ITU-R BT.2020).
constexpr Primaries kGamuts[] = {
    {"sRGB", "#d62728", {{0.640, 0.330}, {0.300, 0.600}, {0.150, 0.060}}},
    {"Display P3", "#2ca02c", {{0.680, 0.320}, {0.265, 0.690}, {0.150, 0.060}}},
    {"BT.2020", "#1f77b4", {{0.708, 0.292}, {0.170, 0.797}, {0.131, 0.046}}},
};
// In xy like the primaries, and mapped through the plane before it is drawn.
constexpr double kD65[2] = {0.3127, 0.3290};
// Each value must lie within the observer table and on one of its steps: wavelengthLabels turns it
// into an index by integer division, without a check. Toward the red end the locus crowds
// together, hence the jump from 620 to 700.
constexpr int kLabelledWavelengths[] = {460, 470, 480, 490, 500, 510, 520, 540, 560, 580, 600, 620, 700};

// A white outline drawn under a label's glyphs: legible over readings.
constexpr char kHalo[] = " stroke=\"#fff\" stroke-width=\"3\" paint-order=\"stroke\"";

// The legend's place in the frame and the height of one of its lines.
constexpr double kLegendWidth = 150.0;
// Shared by legendBox and legend, which must agree on the layout.
constexpr double kLegendLine = 18.0;

std::vector<Chromaticity> gamutCorners(const Plane& plane, const Primaries& g) {
  return onPlane(plane, {{g.xy[0][0], g.xy[0][1]}, {g.xy[1][0], g.xy[1][1]}, {g.xy[2][0], g.xy[2][1]}});
}

// `centre` is the middle of the label's box, as Labels::place returns it; the baseline SVG wants
// is derived from it, so the drawn text fills the box that was reserved.
void label(std::ostringstream& svg, const std::string& text, double fontSize, const PagePoint& centre,
           const char* cssClass, bool onHalo = false) {
  svg << "<text class=\"" << cssClass << "\" x=\"" << number(centre.x) << "\" y=\""
      << number(Labels::baselineOf(centre, fontSize)) << "\" font-size=\"" << fontSize << "\" text-anchor=\"middle\""
      << (onHalo ? kHalo : "") << ">" << escaped(text) << "</text>\n";
}

double labelHalfWidth(const std::string& text, double fontSize) {
  // The width does not depend on the centre, so any point will do.
  const Box b = Labels::boxOf(text, fontSize, {0, 0});
  return (b.right - b.left) / 2;
}

// The direction across the Planckian locus at `kelvin` on the page, below
// the locus.
Chromaticity acrossLocus(const Plane& plane, const Frame& f, double kelvin) {
  // The chord between 2 % under and 2 % over stands in for the tangent: at 5000 K it runs from
  // 4900 K to 5100 K. It is taken in page pixels, so the result is perpendicular as seen, whatever
  // the frame's scales.
  const Chromaticity a = plane.of(planckianXy(kelvin * 0.98));
  const Chromaticity b = plane.of(planckianXy(kelvin * 1.02));
  // The chord (dx, dy) turned by a right angle is (-dy, dx).
  double nx = -(f.py(b.second) - f.py(a.second));
  double ny = f.px(b.first) - f.px(a.first);
  const double length = std::hypot(nx, ny);
  nx /= length;
  ny /= length;
  // Page y grows downward, so a positive ny points below the locus.
  if (ny < 0) return {-nx, -ny};
  return {nx, ny};
}

}  // namespace

std::vector<Chromaticity> spectralLocus() {
  std::vector<Chromaticity> points;
  for (const ColourMatchingRow& row : kCie1931Observer) {
    // Rows without a chromaticity are skipped. The distance is measured from the last point kept,
    // so a run of near-equal rows leaves only its first.
    const std::optional<Chromaticity> xy = xyOf({row.xBar, row.yBar, row.zBar});
    // The table's far red has rows that round to the same point.
    if (xy &&
        (points.empty() || std::hypot(xy->first - points.back().first, xy->second - points.back().second) > 1e-5)) {
      points.push_back(*xy);
    }
  }
  return points;
}

std::vector<Chromaticity> planckianLocus(double fromKelvin, double toKelvin) {
  std::vector<Chromaticity> points;
  // Even steps in mired: even steps along the locus.
  const int steps = 200;
  // Both ends are included, which makes 201 points.
  for (int i = 0; i <= steps; ++i) {
    // Mired is a million divided by kelvin. From 2000 K to 10000 K it runs from 500 to 100 in
    // steps of 2, so the middle point is 300 mired, about 3333 K. Neither temperature may be zero.
    const double mired = 1e6 / fromKelvin + (1e6 / toKelvin - 1e6 / fromKelvin) * i / steps;
    points.push_back(planckianXy(1e6 / mired));
  }
  return points;
}

// Labels are placed in the order of `kelvins`, and each one placed blocks those after it, so
// earlier temperatures have first choice. Lines and readings to avoid must be registered in
// `labels` before the call.
void planckianMarks(std::ostringstream& svg, const Plane& plane, const Frame& f, const std::vector<double>& kelvins,
                    double tickLength, double fontSize, Labels& labels) {
  svg << "<g class=\"planckian-marks\" font-size=\"" << fontSize << "\" fill=\"#222\">\n";
  for (const double kelvin : kelvins) {
    const Chromaticity here = plane.of(planckianXy(kelvin));
    // A temperature outside the frame gets neither mark nor label.
    if (!f.contains(here)) continue;
    const Chromaticity n = acrossLocus(plane, f, kelvin);
    const double x = f.px(here.first);
    const double y = f.py(here.second);
    char text[32];
    std::snprintf(text, sizeof text, "%.0f K", kelvin);
    svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(y) << "\" r=\"1.5\"/><line x1=\"" << number(x)
        << "\" y1=\"" << number(y) << "\" x2=\"" << number(x + n.first * tickLength) << "\" y2=\""
        << number(y + n.second * tickLength) << "\" stroke=\"#222\" stroke-width=\"1\"/>\n";
    const double half = labelHalfWidth(text, fontSize);
    // Candidates start from the tick's outer end rather than the mark, so that the first ones
    // continue the tick.
    const std::vector<PagePoint> near =
        centresAround({x + n.first * tickLength, y + n.second * tickLength}, n.first, n.second, half, fontSize);
    if (const std::optional<PagePoint> at = labels.place(text, fontSize, near)) {
      label(svg, text, fontSize, *at, "planckian-label");
      continue;
    }
    // No room beside the mark: further out, and over readings if need be,
    // on a halo that keeps the label legible among them.
    std::vector<PagePoint> further = near;
    // Multiples of the tick length: with a tick of 8 the rings start 20 and 32 pixels from the
    // mark. The near places stay first in the list, so they are tried again now that readings may
    // be covered.
    for (const double out : {2.5, 4.0}) {
      const std::vector<PagePoint> ring = centresAround(
          {x + n.first * tickLength * out, y + n.second * tickLength * out}, n.first, n.second, half, fontSize);
      further.insert(further.end(), ring.begin(), ring.end());
    }
    // Only readings may be covered; other labels, kept-off lines and the frame's edge still rule a
    // place out. If none is left, the mark stays without a label.
    if (const std::optional<PagePoint> at = labels.place(text, fontSize, further, true)) {
      label(svg, text, fontSize, *at, "planckian-label", true);
    }
  }
  svg << "</g>\n";
}

void d65Mark(std::ostringstream& svg, const Plane& plane, const Frame& f, double fontSize, Labels& labels) {
  const Chromaticity d65 = plane.of({kD65[0], kD65[1]});
  if (!f.contains(d65)) return;
  const double x = f.px(d65.first);
  const double y = f.py(d65.second);
  const double half = labelHalfWidth("D65", fontSize);
  // 0.7071 makes a diagonal of length one; both components negative is up and to the left on the
  // page.
  std::vector<PagePoint> centres = centresAround({x, y}, -0.7071, -0.7071, half, fontSize);
  const std::vector<PagePoint> more = centresAround({x, y}, 0.7071, -0.7071, half, fontSize);
  // The up-right candidates go in after the first up-left one. The nearest up-left place is tried
  // first, then all 16 from the second call, then the 15 left over from the first.
  centres.insert(centres.begin() + 1, more.begin(), more.end());
  std::optional<PagePoint> at = labels.place("D65", fontSize, centres);
  // The second attempt accepts places over readings, which the halo keeps legible.
  if (!at) at = labels.place("D65", fontSize, centres, true);
  // The cross is drawn even when its label found no place.
  svg << "<g class=\"d65\"><path d=\"M " << number(x - 5) << " " << number(y) << " L " << number(x + 5) << " "
      << number(y) << " M " << number(x) << " " << number(y - 5) << " L " << number(x) << " " << number(y + 5)
      << "\" stroke=\"#000\" stroke-width=\"1.5\"/>";
  if (at) {
    svg << "<text class=\"label\" x=\"" << number(at->x) << "\" y=\"" << number(Labels::baselineOf(*at, fontSize))
        << "\" font-size=\"" << fontSize << "\" text-anchor=\"middle\"" << kHalo << ">D65</text>";
  }
  svg << "</g>\n";
}

// `labels` may be null when there are no labels to steer clear. Otherwise call this before placing
// labels, since a place already given out is not checked against lines added later.
void gamutPolygons(std::ostringstream& svg, const Plane& plane, const Frame& f, Labels* labels) {
  for (const Primaries& g : kGamuts) {
    const std::vector<Chromaticity> corners = gamutCorners(plane, g);
    svg << "<polygon class=\"gamut\" data-name=\"" << g.name << "\" points=\"" << polyline(f, corners)
        << "\" fill=\"none\" stroke=\"" << g.colour << "\" stroke-width=\"1.5\"/>\n";
    // Closed, so the edge from blue back to red is avoided too.
    if (labels != nullptr) labels->keepOff(onPage(f, corners), true);
  }
}

void wavelengthLabels(std::ostringstream& svg, const Plane& plane, const Frame& f, Labels& labels) {
  // The equal-energy point, used only to tell which way is outward; it is not drawn.
  const Chromaticity white = plane.of({1.0 / 3, 1.0 / 3});
  svg << "<g class=\"wavelengths\" font-size=\"11\" fill=\"#555\">\n";
  for (const int nm : kLabelledWavelengths) {
    const ColourMatchingRow& row = kCie1931Observer[(nm - kObserverFirstNm) / kObserverStepNm];
    // Dereferenced unchecked, so each labelled wavelength needs a table row that has a
    // chromaticity.
    const Chromaticity p = plane.of(*xyOf({row.xBar, row.yBar, row.zBar}));
    // Labels sit outside the locus, away from the white point.
    const double dx = f.px(p.first) - f.px(white.first);
    const double dy = f.py(p.second) - f.py(white.second);
    const double length = std::hypot(dx, dy);
    const std::string text = std::to_string(nm);
    const double x = f.px(p.first);
    const double y = f.py(p.second);
    // The unit vector away from white comes first among the directions, so at each distance the
    // outward side is preferred. The font size here must match the group's 11.
    const std::optional<PagePoint> at =
        labels.place(text, 11, centresAround({x, y}, dx / length, dy / length, labelHalfWidth(text, 11), 11));
    svg << "<circle cx=\"" << number(x) << "\" cy=\"" << number(y) << "\" r=\"1.8\"/>\n";
    if (at) label(svg, text, 11, *at, "wavelength-label");
  }
  svg << "</g>\n";
}

Box legendBox(const Frame& f) {
  const double left = f.left + f.width - kLegendWidth;
  // The box ends 8 pixels below the baseline of the last row: with three gamuts that row is at top
  // + 20 + 54, and the bottom at top + 82. Change it together with legend.
  return Box{left - 6, f.top + 4, f.left + f.width - 4, f.top + 20 + kLegendLine * std::size(kGamuts) + 8};
}

void legend(std::ostringstream& svg, const Frame& f) {
  // The baseline of the first row; lines and dots sit 4 pixels higher, near the middle of the
  // text.
  double y = f.top + 20;
  const double legendLeft = f.left + f.width - kLegendWidth;
  svg << "<g class=\"legend\" font-size=\"13\">\n";
  for (const Primaries& g : kGamuts) {
    svg << "<line x1=\"" << number(legendLeft) << "\" y1=\"" << number(y - 4) << "\" x2=\"" << number(legendLeft + 25)
        << "\" y2=\"" << number(y - 4) << "\" stroke=\"" << g.colour << "\" stroke-width=\"2\"/><text x=\""
        << number(legendLeft + 32) << "\" y=\"" << number(y) << "\">" << g.name << "</text>\n";
    y += kLegendLine;
  }
  // The loop has left `y` one row below the last gamut, where the sample reading goes, its dot
  // centred under the 25 pixel line samples.
  svg << "<circle cx=\"" << number(legendLeft + 12) << "\" cy=\"" << number(y - 4)
      << "\" r=\"3.5\" fill=\"#ff7f0e\" stroke=\"#000\" stroke-width=\"0.6\"/><text x=\"" << number(legendLeft + 32)
      << "\" y=\"" << number(y) << "\">reading</text>\n</g>\n";
}

}  // namespace zel::tools::plot
