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
#include "tools/plot/plot_summary.h"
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

// The fill and stroke sit on the group, so each circle carries only its place and radius. The
// points come already thinned by the caller; the order of `points` is the drawing order, so a
// later reading lies over an earlier one.
void readingPoints(std::ostringstream& svg, const Frame& f, const std::vector<Chromaticity>& points, double radius,
                   const char* cssClass) {
  svg << "<g class=\"" << cssClass
      << "\" fill=\"#ff7f0e\" fill-opacity=\"0.75\" stroke=\"#000\" stroke-width=\"0.6\">\n";
  for (const Chromaticity& p : points) {
    // A point outside the frame gets no circle at all. This matters because the callers close the
    // clipped group before drawing the readings, so nothing would cut off a circle lying beyond
    // the frame.
    if (!f.contains(p)) continue;
    svg << "<circle class=\"reading\" cx=\"" << number(f.px(p.first)) << "\" cy=\"" << number(f.py(p.second))
        << "\" r=\"" << radius << "\"/>\n";
  }
  svg << "</g>\n";
}

// The full diagram's frame on the page, or its data range alone at the
// page's corner.
Frame fullFrame(const Plane& plane, double left, double top) {
  // Pixels per unit of the plane. The width comes out as kDiagramScale * kDiagramXMax whatever the
  // plane's xMax, so every plane fills the same width; the height follows from yMax at the same
  // scale, which keeps the two axes in proportion.
  const double scale = kDiagramScale * kDiagramXMax / plane.xMax;
  return Frame{left, top, scale * plane.xMax, scale * plane.yMax, 0.0, plane.xMax, 0.0, plane.yMax};
}

// Draws from back to front: grid, locus, gamuts, planckian line, then the readings and marks.
// Alongside, `labels` is told which areas are taken, and this has to happen before the calls that
// place text with it, or a label could land on something drawn later.
void fullDiagram(std::ostringstream& svg, const Plane& plane, const std::vector<Chromaticity>& drawn) {
  const Frame f = fullFrame(plane, kDiagramLeft, kDiagramTop);
  Labels labels(boxOfFrame(f));
  const std::string id = plane.id;
  svg << "<g id=\"" << id << "-diagram\">\n";
  frameRect(svg, (id + "-frame").c_str(), f);
  grid(svg, f, 0.1, 0.1, 1, 1);
  // The legend itself is drawn near the end, but its box is reserved first so that no label is put
  // where it will go.
  labels.keepOff(legendBox(f));
  openClip(svg, (id + "-clip").c_str(), f);
  const std::vector<Chromaticity> locus = onPlane(plane, spectralLocus());
  svg << "<polygon class=\"spectral-locus\" points=\"" << polyline(f, locus)
      << "\" fill=\"#f3f0ff\" stroke=\"#333\" stroke-width=\"1.5\"/>\n";
  // The flag is true here, where the locus is drawn as a closed polygon, and false below for the
  // planckian line, which is an open polyline.
  labels.keepOff(onPage(f, locus), true);
  gamutPolygons(svg, plane, f, &labels);
  const std::vector<Chromaticity> planck = onPlane(plane, planckianLocus(1000, 20000));
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(f, planck)
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  labels.keepOff(onPage(f, planck), false);
  labels.keepOffReadings(onPage(f, drawn));
  // Ends the group opened by openClip. Readings, marks and labels come after it so that the frame
  // does not cut them; the group of the whole diagram stays open until the end.
  svg << "</g>\n";
  readingPoints(svg, f, drawn, 3.5, "readings");
  // Over the readings, so that it stays visible among them.
  d65Mark(svg, plane, f, 12, labels);
  wavelengthLabels(svg, plane, f, labels);
  // The marked temperatures lie within the 1000 to 20000 K of the line drawn above, so each mark
  // sits on the curve. A temperature added outside that range would need a longer line.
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
Frame detailFrame(const PlotSummary& summary, double& step) {
  // Needs a summary with at least one point, since the bounds mean nothing otherwise. For x from
  // 0.310 to 0.330, y from 0.320 to 0.335 and a step of 0.005, the span is 0.026, the side 0.035
  // and the frame runs from 0.305 to 0.340 in x and from 0.310 to 0.345 in y.
  const Plane& plane = summary.plane();
  const double x0 = summary.xMin();
  const double x1 = summary.xMax();
  const double y0 = summary.yMin();
  const double y1 = summary.yMax();
  const double largest = std::min(plane.xMax, plane.yMax);
  // The margin is 30 percent of the wider spread, shared by both sides. A single reading has no
  // spread, so the least span applies and gives 0.013.
  const double span = std::min(std::max({x1 - x0, y1 - y0, kDetailMinSpan}) * 1.3, largest);
  step = niceStep(span, 5);
  // The extra step makes up for rounding the lower edge down: that can shift the frame by almost a
  // whole step, and without it the far edge could cut into the margin or the readings.
  const double side = std::min(std::ceil(span / step + 1) * step, largest);
  // Centred on the readings, then moved inward if the frame would leave the plane. The upper limit
  // cannot fall below zero, as std::clamp requires, because `side` is at most the smaller of xMax
  // and yMax.
  const double left = std::clamp(std::floor(((x0 + x1) / 2 - span / 2) / step) * step, 0.0, plane.xMax - side);
  const double bottom = std::clamp(std::floor(((y0 + y1) / 2 - span / 2) / step) * step, 0.0, plane.yMax - side);
  return Frame{kDetailLeft, kDetailTop, kDetailSize, kDetailSize, left, left + side, bottom, bottom + side};
}

// Temperatures every so often along the locus, dense enough that a small
// detail still shows several; the labeller keeps them apart.
std::vector<double> detailTemperatures() {
  std::vector<double> kelvins;
  for (int i = 0; i < 500; ++i) {
    // Steps of 100 K from 1000 to 2900, of 250 K from 3000 to 7750, then of 1000 K from 8000. The
    // steps widen because the locus moves less per kelvin as the temperature rises. The break
    // after 20000 K ends the list at 53 entries, long before the loop's own limit.
    const double kelvin = i < 20 ? 1000 + 100 * i : i < 40 ? 3000 + 250 * (i - 20) : 8000 + 1000 * (i - 40);
    if (kelvin > 20000) break;
    kelvins.push_back(kelvin);
  }
  return kelvins;
}

// Follows the order of fullDiagram, with `step` setting both the grid lines and the decimals of
// their numbers. `step` must therefore be the one detailFrame returned with `frame`, so that the
// lines fall on the frame's edges wherever these are round.
void detailDiagram(std::ostringstream& svg, const Plane& plane, const Frame& frame, double step,
                   const std::vector<Chromaticity>& drawn) {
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
  // Runs on to 25000 K, beyond the last temperature that can be marked, so the line does not stop
  // at the final mark.
  const std::vector<Chromaticity> planck = onPlane(plane, planckianLocus(1000, 25000));
  svg << "<polyline class=\"planckian-locus\" points=\"" << polyline(frame, planck)
      << "\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.2\"/>\n";
  labels.keepOff(onPage(frame, planck), false);
  labels.keepOffReadings(onPage(frame, drawn));
  svg << "</g>\n";
  // Spread along the locus: a mark closer than this to the last is skipped.
  std::vector<double> spaced;
  // The last mark kept, not the last one tried. With candidates 25 pixels apart on a straight
  // stretch, the second is skipped at 25 and the third kept at 50; comparing neighbours instead
  // would drop all but the first.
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
// The second pass: what the diagrams draw and the panels trace, each kept
// to a size that does not grow with the log.
struct Drawing {
  // The ranges of the frames and panels are taken from the summary, so it must be complete before
  // this is built. Change is a distance and cannot be negative, hence the fixed true for `drift`,
  // where luminance has to ask the summary.
  Drawing(const PlotSummary& summary, const Frame& detailRange)
      : full(fullFrame(summary.plane(), kDiagramLeft, kDiagramTop)),
        range(fullFrame(summary.plane(), 0, 0)),
        detail(detailRange),
        luminance(summary.luminance(), kSeriesTop, summary.luminanceNonNegative()),
        drift(summary.drift(), kSeriesTop + kSeriesHeight + kSeriesGap, true),
        stream(summary.plane()) {}

  // Counts each reading, also one that yields no point, luminance or change, because renderLogSvg
  // compares this count with that of the summary.
  void add(const LoggedReading& r) {
    ++readings;
    const PlotStep step = stream.take(r);
    if (step.point) {
      full.add(*step.point);
      // The count of the note is of the diagram's data range at the page's
      // corner, which may round a cell apart from the frame in place.
      range.add(*step.point);
      detail.add(*step.point);
    }
    if (step.luminance) luminance.add(*step.luminance);
    if (step.drift) drift.add(*step.drift);
  }

  Thinning full;
  Thinning range;
  Thinning detail;
  SeriesPanel luminance;
  SeriesPanel drift;
  PlotStream stream;
  size_t readings = 0;
};

}  // namespace

namespace plot {

// Works in two passes so that the log need not be held in memory: the caller has built `summary`
// from the first, and `again` runs the second into a Drawing of bounded size. Returns nothing if
// the second pass fails or ends with another count than the first.
std::optional<std::string> renderLogSvg(const PlotSummary& summary, const ReadingsAgain& again,
                                        const std::string& title) {
  const Plane& plane = summary.plane();
  double step = 0;
  const bool anyPoint = summary.points() > 0;
  // Without a point there is nothing to frame. The full range then only serves to build the
  // Drawing, as the detail is not drawn in that case.
  const Frame detail = anyPoint ? detailFrame(summary, step) : fullFrame(plane, kDetailLeft, kDetailTop);
  Drawing drawing(summary, detail);
  const bool readAgain = again([&drawing, &summary](const LoggedReading& r) {
    drawing.add(r);
    // Asks to stop once as many readings have come as the summary holds, so that readings appended
    // to a growing log between the passes are left out of the picture.
    return drawing.readings < summary.readings();
  });
  if (!readAgain || drawing.readings != summary.readings()) return std::nullopt;
  const bool overTime = summary.overTime();
  // Room for both panels, the gap between them and 60 pixels below, or a page that ends 20 pixels
  // above where the panels would start.
  const double height = overTime ? kSeriesTop + 2 * kSeriesHeight + kSeriesGap + 60 : kSeriesTop - 20;

  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
      << number(kPageWidth) << "\" height=\"" << number(height) << "\" viewBox=\"0 0 " << number(kPageWidth) << " "
      << number(height) << "\" font-family=\"DejaVu Sans, Helvetica, Arial, sans-serif\">\n";
  svg << "<rect width=\"100%\" height=\"100%\" fill=\"#fafafa\"/>\n";
  svg << "<title>" << escaped(title) << "</title>\n";
  std::string text = std::to_string(summary.points()) + " readings";
  if (summary.failed() > 0) text += ", " + std::to_string(summary.failed()) + " failed or without chromaticity";
  svg << "<text x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 50)
      << "\" font-size=\"14\">" << escaped(title) << "</text>\n";
  svg << "<text class=\"summary\" x=\"" << number(kDetailLeft) << "\" y=\"" << number(kDetailTop + kDetailSize + 70)
      << "\" font-size=\"13\" fill=\"#444\">" << text << "</text>\n";
  const size_t outside = summary.outside();
  std::vector<std::string> notes;
  if (outside > 0) notes.push_back(std::to_string(outside) + " outside the diagram, not drawn");
  // Only readings inside the diagram compete for the drawing limit, so those outside are taken off
  // before comparing.
  if (summary.points() - outside > kMostDrawnReadings) {
    notes.push_back(std::to_string(drawing.range.drawn().size()) + " of " + std::to_string(summary.points()) +
                    " readings drawn in the diagram");
  }
  for (size_t i = 0; i < notes.size(); ++i) {
    svg << "<text class=\"summary\" x=\"" << number(kDetailLeft) << "\" y=\""
        << number(kDetailTop + kDetailSize + 90 + 20 * static_cast<double>(i)) << "\" font-size=\"13\" fill=\"#444\">"
        << notes[i] << "</text>\n";
  }
  fullDiagram(svg, plane, drawing.full.drawn());
  if (anyPoint) detailDiagram(svg, plane, detail, step, drawing.detail.drawn());
  if (overTime) {
    // overTime() has to imply a first time, since firstMs() is dereferenced here without a test.
    const std::string start = "the first reading, " + isoTimestamp(*summary.firstMs());
    drawing.luminance.write(svg, "luminance-series", "Luminance Y against time", "cd/m\xC2\xB2", "#1f77b4", start);
    drawing.drift.write(svg, "chromaticity-series",
                        "Chromaticity change from the first reading, \xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2",
                        "\xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2", "#9467bd", start);
  }
  svg << "</svg>\n";
  return svg.str();
}

}  // namespace plot

// Feeds the log in memory through the same two passes as a log read from a file.
std::string renderReadingsSvg(const ReadingLog& log, const std::string& title, Diagram diagram) {
  PlotSummary summary(diagram);
  for (const LoggedReading& r : log.readings) summary.add(r);
  const ReadingsAgain again = [&log](const ReadingVisitor& each) {
    for (const LoggedReading& r : log.readings) {
      if (!each(r)) break;
    }
    // True also after an early stop: ending because the visitor asked for it is not a failure to
    // read.
    return true;
  };
  // Dereferenced directly because both passes run over the same unchanged log, an empty one
  // included, so the counts agree and a text comes back.
  return *renderLogSvg(summary, again, title);
}

}  // namespace zel::tools
