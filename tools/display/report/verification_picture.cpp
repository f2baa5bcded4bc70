// Drawing the verification: three frames laid out on one page, through the
// plot's geometry (frames, grids, the spectral locus).
#include "tools/display/report/verification_picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <vector>

#include "colorimetry/gamut.h"
#include "tools/display/common/utf8_text.h"
#include "tools/plot/plot_geometry.h"
#include "tools/plot/plot_loci.h"

namespace zel::display {

namespace {

namespace plot = zel::tools::plot;
using colorimetry::Chromaticity;

constexpr double kPageWidth = 1160.0;
constexpr double kPageHeight = 900.0;
constexpr double kLeft = 90.0;
constexpr double kPatchesTop = 70.0;
constexpr double kPatchesWidth = 1010.0;
constexpr double kPatchesHeight = 220.0;
constexpr double kLowerTop = 380.0;
constexpr double kGreysWidth = 460.0;
constexpr double kLowerHeight = 400.0;
constexpr double kDiagramLeft = 640.0;
// u' 0 to 0.63 and v' 0 to 0.6 at one scale, as the diagram's shape asks.
constexpr double kDiagramScale = kLowerHeight / 0.6;
// The calibration's part: its own height, under the profile's where both
// are drawn.
constexpr double kCalibrationHeight = 580.0;
constexpr double kCalibrationFramesTop = 110.0;
constexpr double kCalibrationRight = 640.0;
constexpr int kToneCurveSamples = 100;
// In the order of GamutPoints' arrays as gamutPoints fills them; the names become the markers'
// class attributes, so both orders must change together.
constexpr const char* kChannelNames[4] = {"red", "green", "blue", "white"};

// Text that does not fit the buffer is cut off by snprintf, not written past its end.
std::string fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// A signed figure; one that rounds to nothing is shown as 0, not -0.
std::string signedFixed(double value, int decimals) {
  const double scale = std::pow(10.0, decimals);
  const double shown = std::round(value * scale) / scale + 0.0;
  return (shown > 0.0 ? "+" : "") + fixed(shown, decimals);
}

void caption(std::ostringstream& svg, double x, double y, const std::string& text, int size = 15) {
  svg << "<text x=\"" << plot::number(x) << "\" y=\"" << plot::number(y) << "\" font-size=\"" << size << "\">"
      << plot::escaped(text) << "</text>\n";
}

// The upper end of an axis from 0 that holds `largest` with some room.
double axisTop(double largest, double atLeast) {
  // `atLeast` keeps the axis from shrinking to nothing when all values are 0. With largest 4.2 the
  // top is 4.62, and a step of 1 rounds it up to 5, so the axis ends on a grid line.
  const double top = std::max(largest * 1.1, atLeast);
  const double step = plot::niceStep(top, 5);
  return step * std::ceil(top / step);
}

void patchBars(std::ostringstream& svg, const Verification& v) {
  // Counted as at least 1, so an empty verification still gets a frame with a width.
  const double count = static_cast<double>(std::max<std::size_t>(v.patches.size(), 1));
  // One unit along x is one patch, whatever their number, so the bars get thinner as the chart
  // grows.
  const plot::Frame f{kLeft, kPatchesTop, kPatchesWidth, kPatchesHeight,
                      0.0,   count,       0.0,           axisTop(v.maximumDeltaE, 1.0)};
  caption(svg, f.left, f.top - 12,
          "CIEDE2000 per patch (average " + fixed(v.averageDeltaE, 2) + ", 95th percentile " +
              fixed(v.percentile95DeltaE, 2) + ", maximum " + fixed(v.maximumDeltaE, 2) + ")");
  plot::frameRect(svg, "patches-frame", f);
  const double step = plot::niceStep(f.y1, 5);
  plot::grid(svg, f, plot::niceStep(count, 10), step, 0, plot::decimalsFor(step));
  svg << "<g id=\"patches\" fill=\"#3b6fb6\">\n";
  for (std::size_t i = 0; i < v.patches.size(); ++i) {
    const PatchDeltaE& p = v.patches[i];
    // Each bar fills the middle 0.8 of its unit: patch 3 runs from 3.1 to 3.9, which leaves a gap
    // between neighbours.
    const double x = static_cast<double>(i);
    // SVG's y grows downwards, so the bar starts at its top and its height is the distance down to
    // the position of 0. The limit keeps a bar inside the frame, while data-delta-e still carries
    // the full value.
    const double top = f.py(std::min(p.deltaE, f.y1));
    svg << "<rect class=\"patch\" data-id=\"" << plot::escaped(p.id) << "\" data-delta-e=\"" << fixed(p.deltaE, 4)
        << "\" x=\"" << plot::number(f.px(x + 0.1)) << "\" y=\"" << plot::number(top) << "\" width=\""
        << plot::number(f.px(x + 0.9) - f.px(x + 0.1)) << "\" height=\"" << plot::number(f.py(0.0) - top) << "\"/>\n";
  }
  svg << "</g>\n";
}

void greyTracking(std::ostringstream& svg, const Verification& v) {
  // The axis is scaled to the largest chroma but reaches at least 2, so that very small deviations
  // are not blown up to the frame's full height.
  double largest = 0.0;
  for (const GreyStep& g : v.greys) largest = std::max(largest, g.chroma);
  const plot::Frame f{kLeft, kLowerTop, kGreysWidth, kLowerHeight, 0.0, 100.0, 0.0, axisTop(largest, 2.0)};
  caption(svg, f.left, f.top - 12,
          "Grey tracking: C*ab per grey step" + (v.gamma ? ", gamma " + fixed(*v.gamma, 2) : std::string()));
  plot::frameRect(svg, "greys-frame", f);
  const double step = plot::niceStep(f.y1, 5);
  plot::grid(svg, f, 10.0, step, 0, plot::decimalsFor(step));
  // Chromaticity serves here as a plain pair of numbers, level and chroma, because that is what
  // plot::polyline draws.
  std::vector<Chromaticity> points;
  for (const GreyStep& g : v.greys) points.push_back({g.level, std::min(g.chroma, f.y1)});
  svg << "<polyline fill=\"none\" stroke=\"#555\" stroke-width=\"1.5\" points=\"" << plot::polyline(f, points)
      << "\"/>\n<g id=\"greys\" fill=\"#555\">\n";
  // points[i] belongs to greys[i]: the circle is placed from the first, and its data attributes
  // come from the second, without the limit at the axis top.
  for (std::size_t i = 0; i < v.greys.size(); ++i) {
    svg << "<circle class=\"grey\" data-level=\"" << fixed(v.greys[i].level, 3) << "\" data-chroma=\""
        << fixed(v.greys[i].chroma, 4) << "\" cx=\"" << plot::number(f.px(points[i].first)) << "\" cy=\""
        << plot::number(f.py(points[i].second)) << "\" r=\"3.5\"/>\n";
  }
  svg << "</g>\n";
  caption(svg, f.left + f.width / 2 - 40, f.top + f.height + 36, "grey level (%)", 13);
}

// A triangle of the primaries that are there, and each point marked.
void gamut(std::ostringstream& svg, const plot::Frame& f, const char* id,
           const std::array<std::optional<Chromaticity>, 4>& points, const char* colour, const char* dash) {
  // Only indices 0 to 2 can be corners; the white at index 3 gets a marker but never joins the
  // triangle.
  std::vector<Chromaticity> triangle;
  for (int i = 0; i < 3; ++i) {
    if (points[static_cast<std::size_t>(i)]) triangle.push_back(*points[static_cast<std::size_t>(i)]);
  }
  svg << "<g id=\"" << id << "\">\n";
  // With a primary missing no outline is drawn, since two points would suggest a gamut that was
  // not measured. The points that exist are still marked below.
  if (triangle.size() == 3) {
    svg << "<polygon fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"2\" stroke-dasharray=\"" << dash
        << "\" points=\"" << plot::polyline(f, triangle) << "\"/>\n";
  }
  for (std::size_t i = 0; i < points.size(); ++i) {
    if (!points[i]) continue;
    svg << "<circle class=\"" << kChannelNames[i] << "\" data-u=\"" << fixed(points[i]->first, 5) << "\" data-v=\""
        << fixed(points[i]->second, 5) << "\" cx=\"" << plot::number(f.px(points[i]->first)) << "\" cy=\""
        << plot::number(f.py(points[i]->second)) << "\" r=\"4\" fill=\"" << colour << "\"/>\n";
  }
  svg << "</g>\n";
}

// The reference gamuts' outlines, thin, each named by its data-name and
// carrying its corners' u'v' in data-uv (red, green, blue).
void references(std::ostringstream& svg, const plot::Frame& f) {
  static const char* const kColours[] = {"#2e86de", "#27ae60", "#8e44ad", "#e67e22"};
  svg << "<g id=\"reference-gamuts\">\n";
  for (std::size_t i = 0; i < colorimetry::kReferenceGamuts.size(); ++i) {
    const colorimetry::ReferenceGamut& reference = colorimetry::kReferenceGamuts[i];
    std::vector<Chromaticity> corners;
    std::string data;
    for (const Chromaticity& xy : {reference.xy.red, reference.xy.green, reference.xy.blue}) {
      const double d = -2.0 * xy.first + 12.0 * xy.second + 3.0;
      corners.push_back({4.0 * xy.first / d, 9.0 * xy.second / d});
      data += (data.empty() ? "" : " ") + fixed(corners.back().first, 5) + "," + fixed(corners.back().second, 5);
    }
    svg << "<polygon class=\"reference\" data-name=\"" << reference.name << "\" data-uv=\"" << data
        << "\" fill=\"none\" stroke=\"" << kColours[i] << "\" stroke-width=\"1\" points=\""
        << plot::polyline(f, corners) << "\"/>\n";
  }
  svg << "</g>\n";
}

void diagram(std::ostringstream& svg, const GamutPoints& points) {
  const plot::Frame f{kDiagramLeft, kLowerTop, 0.63 * kDiagramScale, kLowerHeight, 0.0, 0.63, 0.0, 0.6};
  caption(svg, f.left, f.top - 12, "Primaries on the CIE 1976 u\xE2\x80\xB2v\xE2\x80\xB2 diagram");
  plot::frameRect(svg, "uv-frame", f);
  plot::grid(svg, f, 0.1, 0.1, 1, 1);
  plot::openClip(svg, "uv-clip", f);
  svg << "<polygon id=\"spectral-locus\" fill=\"none\" stroke=\"#222\" stroke-width=\"1.5\" points=\""
      << plot::polyline(f, plot::onPlane(plot::kUvPlane, plot::spectralLocus())) << "\"/>\n";
  references(svg, f);
  gamut(svg, f, "profile-gamut", points.expected, "#999", "6 4");
  gamut(svg, f, "measured-gamut", points.measured, "#c0392b", "none");
  svg << "</g>\n";
  caption(svg, f.left + 10, f.top + f.height + 36, "dashed grey: the profile; red: measured", 13);
  caption(svg, f.left + 10, f.top + f.height + 54,
          "thin: sRGB (blue), Adobe RGB (green), DCI-P3 (purple), Rec. 2020 (orange)", 13);
}

// The greys' Y against the tone curve's, both relative to the white.
void toneCurveFrame(std::ostringstream& svg, const CalibrationVerification& v, double top) {
  const plot::Frame f{kLeft, top, kGreysWidth, kLowerHeight, 0.0, 100.0, 0.0, 1.0};
  caption(svg, f.left, f.top - 12,
          v.targets.curve.kind == ToneCurveKind::Native
              ? std::string("Tone: Y of the greys (the display's own curve)")
              : "Tone: Y of the greys against the target curve" +
                    (v.worstTone ? " (worst " + signedFixed(*v.worstTone->deviation, 1) + " %)" : std::string()));
  plot::frameRect(svg, "tone-frame", f);
  plot::grid(svg, f, 10.0, 0.1, 0, 1);
  if (v.targets.curve.kind != ToneCurveKind::Native) {
    std::vector<Chromaticity> curve;
    for (int i = 0; i <= kToneCurveSamples; ++i) {
      const double level = static_cast<double>(i) / kToneCurveSamples;
      curve.push_back({100.0 * level, targetLuminanceShare(v.targets.curve, level, v.blackShare)});
    }
    svg << "<polyline id=\"target-tone-curve\" fill=\"none\" stroke=\"#999\" stroke-width=\"2\" "
           "stroke-dasharray=\"6 4\" points=\""
        << plot::polyline(f, curve) << "\"/>\n";
  }
  svg << "<g id=\"tone-greys\" fill=\"#c0392b\">\n";
  for (const CalibratedGrey& g : v.greys) {
    svg << "<circle class=\"tone-grey\" data-level=\"" << fixed(g.level, 3) << "\" data-luminance=\""
        << fixed(g.luminance, 6) << "\"";
    if (g.target) svg << " data-target=\"" << fixed(*g.target, 6) << "\"";
    if (g.deviation) svg << " data-deviation=\"" << fixed(*g.deviation, 4) << "\"";
    if (g.gamma) svg << " data-gamma=\"" << fixed(*g.gamma, 4) << "\"";
    svg << " cx=\"" << plot::number(f.px(g.level)) << "\" cy=\""
        << plot::number(f.py(std::clamp(g.luminance, 0.0, 1.0))) << "\" r=\"3.5\"/>\n";
  }
  svg << "</g>\n";
  caption(svg, f.left + 10, f.top + f.height + 36, "dashed grey: the target curve; red: measured", 13);
}

// Each grey's distance from the target white's chromaticity.
void balanceFrame(std::ostringstream& svg, const CalibrationVerification& v, double top) {
  double largest = 0.0;
  std::vector<Chromaticity> points;
  for (const CalibratedGrey& g : v.greys) {
    if (!g.deltaUv) continue;
    largest = std::max(largest, *g.deltaUv);
    points.push_back({g.level, *g.deltaUv});
  }
  const plot::Frame f{kCalibrationRight, top, kGreysWidth, kLowerHeight, 0.0, 100.0, 0.0, axisTop(largest, 0.005)};
  caption(svg, f.left, f.top - 12,
          "Grey balance: \xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2 from the target white" +
              (v.worstBalance ? " (worst " + fixed(*v.worstBalance->deltaUv, 4) + ")" : std::string()));
  plot::frameRect(svg, "balance-frame", f);
  const double step = plot::niceStep(f.y1, 5);
  plot::grid(svg, f, 10.0, step, 0, plot::decimalsFor(step));
  for (Chromaticity& point : points) point.second = std::min(point.second, f.y1);
  svg << "<polyline fill=\"none\" stroke=\"#555\" stroke-width=\"1.5\" points=\"" << plot::polyline(f, points)
      << "\"/>\n<g id=\"balance-greys\" fill=\"#555\">\n";
  for (const CalibratedGrey& g : v.greys) {
    if (!g.deltaUv) continue;
    svg << "<circle class=\"balance-grey\" data-level=\"" << fixed(g.level, 3) << "\" data-delta-uv=\""
        << fixed(*g.deltaUv, 6) << "\" cx=\"" << plot::number(f.px(g.level)) << "\" cy=\""
        << plot::number(f.py(std::min(*g.deltaUv, f.y1))) << "\" r=\"3.5\"/>\n";
  }
  svg << "</g>\n";
  caption(svg, f.left + f.width / 2 - 40, f.top + f.height + 36, "grey level (%)", 13);
}

void calibrationFrames(std::ostringstream& svg, const CalibrationVerification& v, double top) {
  svg << "<g id=\"calibration\">\n";
  caption(svg, kLeft, top + 64,
          "Calibration: white " +
              (v.targets.white.native
                   ? std::string("native")
                   : "\xCE\x94"
                     "E2000 " +
                         fixed(v.whiteDeltaE, 2) + ", \xCE\x94u\xE2\x80\xB2v\xE2\x80\xB2 " + fixed(v.whiteDeltaUv, 4)) +
              (v.luminanceDeviation ? ", luminance " + signedFixed(*v.luminanceDeviation, 1) + " % from the target"
                                    : std::string()),
          17);
  toneCurveFrame(svg, v, top + kCalibrationFramesTop);
  balanceFrame(svg, v, top + kCalibrationFramesTop);
  svg << "</g>\n";
}

}  // namespace

// A patch missing from the chart leaves its measured entry empty, while the profile is asked for
// all four colours. Measured XYZ may be in cd/m² and the profile's is relative, but u' and v' are
// ratios, so the two compare directly.
GamutPoints gamutPoints(const Measurement& measurement, const ProfileColours& profile) {
  const Rgb full[4] = {{100, 0, 0}, {0, 100, 0}, {0, 0, 100}, {100, 100, 100}};
  GamutPoints points;
  for (std::size_t i = 0; i < 4; ++i) {
    if (const auto patch = findPatch(measurement, full[i])) points.measured[i] = colorimetry::uvPrimeOf(patch->xyz);
    points.expected[i] = colorimetry::uvPrimeOf(profile.expected(full[i]));
  }
  return points;
}

std::string verificationPicture(const Verification& verification, const GamutPoints& gamutPoints,
                                const std::string& title) {
  return verificationPicture(VerificationParts{&verification, &gamutPoints, nullptr}, title);
}

std::string verificationPicture(const VerificationParts& parts, const std::string& title) {
  const double profileHeight = parts.profile != nullptr ? kPageHeight : 0.0;
  const double height = profileHeight + (parts.calibration != nullptr ? kCalibrationHeight : 0.0);
  std::ostringstream svg;
  svg << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\""
      << plot::number(kPageWidth) << "\" height=\"" << plot::number(height) << "\" viewBox=\"0 0 "
      << plot::number(kPageWidth) << " " << plot::number(height)
      << "\" font-family=\"sans-serif\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n";
  caption(svg, kLeft, 32, title, 20);
  if (parts.profile != nullptr) {
    patchBars(svg, *parts.profile);
    greyTracking(svg, *parts.profile);
    if (parts.gamut != nullptr) diagram(svg, *parts.gamut);
  }
  if (parts.calibration != nullptr) calibrationFrames(svg, *parts.calibration, profileHeight);
  svg << "</svg>\n";
  // Sample IDs and names come from files made elsewhere, in any encoding.
  return validUtf8(svg.str());
}

}  // namespace zel::display
