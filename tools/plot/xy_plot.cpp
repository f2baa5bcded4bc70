// zel-read plot: the page of a log's picture, its two diagrams (the whole
// plane with the loci and gamuts, and a detail around the readings) and,
// for a log over time, the panels of Y and of the chromaticity change.
#include "tools/plot/xy_plot.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.h"
#include "tools/plot/plot_geometry.h"
#include "tools/plot/plot_labels.h"
#include "tools/plot/plot_loci.h"
#include "tools/plot/plot_series.h"
#include "tools/plot/plot_thinning.h"
#include "tools/reading/reading.h"

namespace zel::tools {

using namespace plot;

namespace {

// The least span of the plane the detail shows.
constexpr double kDetailMinSpan = 0.01;
// The least distance between two temperature marks in the detail, in pixels.
constexpr double kDetailMarkSpacing = 40.0;
// The temperatures marked in the full diagram.
constexpr double kPlanckMarks[] = {1000, 1500, 2000, 3000, 4000, 6500, 10000, 20000};

void readingPoints(std::ostringstream& svg, const Frame& f, const std::vector<Chromaticity>& points, double radius,
                   const char* cssClass) {
  svg << "<g class=\"" << cssClass
      << "\" fill=\"#ff7f0e\" fill-opacity=\"0.75\" stroke=\"#000\" stroke-width=\"0.6\">\n";
  for (const Chromaticity& p : points) {
    if (!f.contains(p)) continue;
    svg << "<circle class=\"reading\" cx=\"" << number(f.px(p.first)) << "\" cy=\"" << number(f.py(p.second))
        << "\" r=\"" << radius << "\"/>\n";
  }
  svg << "</g>\n";
}

void fullDiagram(std::ostringstream& svg, const Plane& plane, const std::vector<Chromaticity>& readings) {
  const double scale = kDiagramScale * kDiagramXMax / plane.xMax;
  const Frame f{kDiagramLeft, kDiagramTop, scale * plane.xMax, scale * plane.yMax, 0.0, plane.xMax, 0.0, plane.yMax};
  const std::vector<Chromaticity> drawn = drawnReadings(f, readings);
  Labels labels(boxOfFrame(f));
  const std::string id = plane.id;
  svg << "<g id=\"" << id << "-diagram\">\n";
  frameRect(svg, (id + "-frame").c_str(), f);
  grid(svg, f, 0.1, 0.1, 1, 1);
  labels.keepOff(legendBox(f));
  openClip(svg, (id + "-clip").c_str(), f);
  const std::vector<Chromaticity> locus = onPlane(plane, spectralLocus());
  svg << "<polygon class=\"spectral-locus\" points=\"" << polyline(f, locus)
      << "\" fill=\"#f3f0ff\" stroke=\"#333\" stroke-width=\"1.5\"/>\n";
  labels.keepOff(onPage(f, locus), true);
  gamutPolygons(svg, plane, f, &labels);
  const std::vector<Chromaticity> planck = onPlane(plane, planckianLocus(1000, 20000));
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(f, planck)
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  labels.keepOff(onPage(f, planck), false);
  labels.keepOffReadings(onPage(f, drawn));
  svg << "</g>\n";
  readingPoints(svg, f, drawn, 3.5, "readings");
  // Over the readings, so that it stays visible among them.
  d65Mark(svg, plane, f, 12, labels);
  wavelengthLabels(svg, plane, f, labels);
  planckianMarks(svg, plane, f, std::vector<double>(std::begin(kPlanckMarks), std::end(kPlanckMarks)), 6, 10, labels);
  legend(svg, f);
  svg << "<text x=\"" << number(f.left + f.width / 2) << "\" y=\"" << number(f.top + f.height + 36)
      << "\" font-size=\"14\" text-anchor=\"middle\">" << plane.xName << "</text>\n";
  svg << "<text x=\"" << number(f.left - 36) << "\" y=\"" << number(f.top + f.height / 2)
      << "\" font-size=\"14\" text-anchor=\"middle\">" << plane.yName << "</text>\n";
  svg << "<text x=\"" << number(f.left) << "\" y=\"" << number(f.top - 12) << "\" font-size=\"15\">" << plane.title
      << "</text>\n";
  svg << "</g>\n";
}

// The square data range of the detail: the readings with a margin, on round
// numbers, never more than the diagram itself.
Frame detailFrame(const Plane& plane, const std::vector<Chromaticity>& readings, double& step) {
  double x0 = readings.front().first;
  double x1 = x0;
  double y0 = readings.front().second;
  double y1 = y0;
  for (const Chromaticity& p : readings) {
    x0 = std::min(x0, p.first);
    x1 = std::max(x1, p.first);
    y0 = std::min(y0, p.second);
    y1 = std::max(y1, p.second);
  }
  const double largest = std::min(plane.xMax, plane.yMax);
  const double span = std::min(std::max({x1 - x0, y1 - y0, kDetailMinSpan}) * 1.3, largest);
  step = niceStep(span, 5);
  const double side = std::min(std::ceil(span / step + 1) * step, largest);
  const double left = std::clamp(std::floor(((x0 + x1) / 2 - span / 2) / step) * step, 0.0, plane.xMax - side);
  const double bottom = std::clamp(std::floor(((y0 + y1) / 2 - span / 2) / step) * step, 0.0, plane.yMax - side);
  return Frame{kDetailLeft, kDetailTop, kDetailSize, kDetailSize, left, left + side, bottom, bottom + side};
}

// Temperatures every so often along the locus, dense enough that a small
// detail still shows several; the labeller keeps them apart.
std::vector<double> detailTemperatures() {
  std::vector<double> kelvins;
  for (int i = 0; i < 500; ++i) {
    const double kelvin = i < 20 ? 1000 + 100 * i : i < 40 ? 3000 + 250 * (i - 20) : 8000 + 1000 * (i - 40);
    if (kelvin > 20000) break;
    kelvins.push_back(kelvin);
  }
  return kelvins;
}

void detailDiagram(std::ostringstream& svg, const Plane& plane, const std::vector<Chromaticity>& readings) {
  double step = 0;
  const Frame frame = detailFrame(plane, readings, step);
  const std::vector<Chromaticity> drawn = drawnReadings(frame, readings);
  const int decimals = decimalsFor(step);
  Labels labels(boxOfFrame(frame));
  const std::string id = plane.id;
  svg << "<g id=\"" << id << "-detail\">\n";
  frameRect(svg, (id + "-detail-frame").c_str(), frame);
  grid(svg, frame, step, step, decimals, decimals);
  openClip(svg, (id + "-detail-clip").c_str(), frame);
  const std::vector<Chromaticity> locus = onPlane(plane, spectralLocus());
  svg << "<polygon class=\"spectral-locus\" points=\"" << polyline(frame, locus)
      << "\" fill=\"none\" stroke=\"#333\" stroke-width=\"1.5\"/>\n";
  labels.keepOff(onPage(frame, locus), true);
  gamutPolygons(svg, plane, frame, &labels);
  const std::vector<Chromaticity> planck = onPlane(plane, planckianLocus(1000, 25000));
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(frame, planck)
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  labels.keepOff(onPage(frame, planck), false);
  labels.keepOffReadings(onPage(frame, drawn));
  svg << "</g>\n";
  // Spread along the locus: a mark closer than this to the last is skipped.
  std::vector<double> spaced;
  std::optional<Chromaticity> last;
  for (const double kelvin : detailTemperatures()) {
    const Chromaticity p = plane.of(planckianXy(kelvin));
    if (!frame.contains(p)) continue;
    if (last && std::hypot(frame.px(p.first) - frame.px(last->first), frame.py(p.second) - frame.py(last->second)) <
                    kDetailMarkSpacing) {
      continue;
    }
    last = p;
    spaced.push_back(kelvin);
  }
  readingPoints(svg, frame, drawn, 4, "readings-detail");
  d65Mark(svg, plane, frame, 11, labels);
  planckianMarks(svg, plane, frame, spaced, 5, 11, labels);
  svg << "<text x=\"" << number(frame.left) << "\" y=\"" << number(frame.top - 12) << "\" font-size=\"15\">"
      << plane.detailTitle << "</text>\n";
  svg << "</g>\n";
}
}  // namespace

std::string renderReadingsSvg(const ReadingLog& log, const std::string& title, Diagram diagram) {
  const Plane& plane = diagram == Diagram::Xy ? kXyPlane : kUvPlane;
  std::vector<Chromaticity> chromaticities;
  std::vector<TimePoint> luminance;
  std::vector<TimePoint> drift;
  std::optional<int64_t> firstMs;
  std::optional<Chromaticity> firstUv;
  bool luminanceNonNegative = true;
  size_t failed = 0;
  for (const LoggedReading& r : log.readings) {
    const std::optional<PlotPoint> point = plotPointOf(plane, r);
    if (point) {
      chromaticities.push_back(point->onPlane);
    } else {
      ++failed;
    }
    if (!r.millisecondsSinceEpoch) continue;
    if (!firstMs) firstMs = r.millisecondsSinceEpoch;
    const double seconds = static_cast<double>(*r.millisecondsSinceEpoch - *firstMs) / 1000.0;
    if (!point) {
      luminance.push_back({seconds, std::nullopt});
      drift.push_back({seconds, std::nullopt});
      continue;
    }
    luminance.push_back({seconds, r.xyz->Y});
    luminanceNonNegative = luminanceNonNegative && r.xyz->Y >= 0;
    if (!firstUv) firstUv = point->uv;
    drift.push_back({seconds, std::hypot(point->uv.first - firstUv->first, point->uv.second - firstUv->second)});
  }
  double span = 0;
  size_t timed = 0;
  for (const TimePoint& p : luminance) {
    span = std::max(span, p.seconds);
    timed += p.value ? 1 : 0;
  }
  const bool overTime = timed >= 2 && span > 0;
  const double height = overTime ? kSeriesTop + 2 * kSeriesHeight + kSeriesGap + 60 : kSeriesTop - 20;

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
      << number(kPageWidth) << "\" height=\"" << number(height) << "\" viewBox=\"0 0 " << number(kPageWidth) << " "
      << number(height) << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
  svg << "<title>" << escaped(title) << "</title>\n";
  std::string summary = std::to_string(chromaticities.size()) + " readings";
  if (failed > 0) summary += ", " + std::to_string(failed) + " failed or without chromaticity";
  svg << "<text x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 50)
      << "\" font-size=\"14\">" << escaped(title) << "</text>\n";
  svg << "<text class=\"summary\" x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 70)
      << "\" font-size=\"13\" fill=\"#444\">" << summary << "</text>\n";
  const double scale = kDiagramScale * kDiagramXMax / plane.xMax;
  const Frame diagramRange{0, 0, scale * plane.xMax, scale * plane.yMax, 0.0, plane.xMax, 0.0, plane.yMax};
  const size_t outside = static_cast<size_t>(std::count_if(
      chromaticities.begin(), chromaticities.end(), [&](const Chromaticity& p) { return !diagramRange.contains(p); }));
  std::vector<std::string> notes;
  if (outside > 0) notes.push_back(std::to_string(outside) + " outside the diagram, not drawn");
  if (chromaticities.size() - outside > kMostDrawnReadings) {
    notes.push_back(std::to_string(drawnReadings(diagramRange, chromaticities).size()) + " of " +
                    std::to_string(chromaticities.size()) + " readings drawn in the diagram");
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    svg << "<text class=\"summary\" x=\"" << number(kDetailLeft) << "\" y=\""
        << number(kDetailTop + kDetailSize + 90 + 20 * static_cast<double>(i)) << "\" font-size=\"13\" fill=\"#444\">"
        << notes[i] << "</text>\n";
  }
  fullDiagram(svg, plane, chromaticities);
  if (!chromaticities.empty()) detailDiagram(svg, plane, chromaticities);
  if (overTime) {
    const std::string start = "the first reading, " + isoTimestamp(*firstMs);
    timeSeries(svg, "luminance-series", "Luminance Y against time", "cd/m\xC2\xB2", kSeriesTop, luminance, "#1f77b4",
               luminanceNonNegative, start);
    timeSeries(
        svg, "chromaticity-series", "Chromaticity change from the first reading, \xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2",
        "\xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2", kSeriesTop + kSeriesHeight + kSeriesGap, drift, "#9467bd", true, start);
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace zel::tools
