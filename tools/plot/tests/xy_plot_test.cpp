// The plot's picture for logs that reach it without the reader's checks:
// every axis ends whatever its numbers, and a reading without u', v' is
// never a point.
#include "tools/plot/xy_plot.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/log/reading_log.h"
#include "tools/log/reading_log_reader.h"
#include "tools/plot/plot_geometry.h"
#include "tools/plot/plot_labels.h"
#include "tools/plot/plot_summary.h"
#include "tools/plot/plot_thinning.h"

namespace zel::tools {
namespace {

size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

ReadingLog logOf(std::initializer_list<Xyz> values) {
  ReadingLog log;
  log.hasXyzColumns = true;
  int64_t ms = 1'800'000'000'000;
  for (const Xyz& v : values) {
    log.readings.push_back({ms, v});
    ms += 1000;
  }
  return log;
}

TEST(XyPlot, AxesEndWhateverTheirNumbers) {
  const struct {
    const char* name;
    ReadingLog log;
  } cases[] = {
      // Y one unit in the last place apart: a step that does not move a
      // value must not keep the grid going.
      {"1e17 apart by 16", logOf({{1.0, 1e17, 1.0}, {1.0, 1e17 + 16, 1.0}, {2.0, 1e17, 1.0}})},
      {"1e300", logOf({{1e300, 1e300, 1e300}, {1.0, 1.0, 1.0}})},
      {"tiny", logOf({{1e-300, 1e-300, 1e-300}, {2e-300, 1e-300, 1e-300}})},
  };
  for (const auto& c : cases) {
    const std::string svg = renderReadingsSvg(c.log, c.name);
    // No coordinate or number printed as nan or inf ("luminance" holds "nan").
    for (const char* bad : {"\"nan", "\"-nan", " nan", " -nan", ",nan", ",-nan", "\"inf", "\"-inf", " inf", " -inf",
                            ",inf", ",-inf", ">nan", ">-nan", ">inf", ">-inf"}) {
      EXPECT_EQ(svg.find(bad), std::string::npos) << c.name << ": " << bad;
    }
    // Two panels over time, each with at most 60 lines an axis.
    EXPECT_LE(countOf(svg, "<line "), 4 * 60 + 200) << c.name;
    EXPECT_LT(svg.size(), 200000u) << c.name;
  }
}

TEST(XyPlot, ReadingWithoutUvIsNoPointInEitherDiagram) {
  // X + Y + Z > 0 but X + 15 Y + 3 Z < 0.
  const ReadingLog log = logOf({{95.047, 100.0, 108.883}, {10.0, -1.0, 0.0}, {96.0, 100.0, 105.0}});
  for (const Diagram d : {Diagram::Xy, Diagram::UvPrime}) {
    const std::string svg = renderReadingsSvg(log, "no uv", d);
    EXPECT_EQ(countOf(svg, "class=\"reading\""), 4u);  // two in the diagram, two in the detail
    EXPECT_EQ(countOf(svg, "class=\"point\""), 4u);    // two in each panel over time
    EXPECT_NE(svg.find("2 readings, 1 failed or without chromaticity"), std::string::npos);
  }
}

TEST(XyPlot, AReadingWithANegativeValueIsNoPoint) {
  // x, y of the second would be 0.204, 0.878: outside the spectral locus.
  const ReadingLog log = logOf({{95.047, 100.0, 108.883}, {0.010, 0.043, -0.004}, {96.0, 100.0, 105.0}});
  for (const Diagram d : {Diagram::Xy, Diagram::UvPrime}) {
    const std::string svg = renderReadingsSvg(log, "negative Z", d);
    EXPECT_EQ(countOf(svg, "class=\"reading\""), 4u);  // two in the diagram, two in the detail
    EXPECT_NE(svg.find("2 readings, 1 failed or without chromaticity"), std::string::npos);
  }
}

// A reading through a correction whose Z lies a thousandth below zero,
// within what the correction makes of the instrument's rounding, is a
// colour in the reading's block and its log: the plot, reading the log,
// makes it the same point. Without that word (not within, or a log
// without the column) it is no point.
TEST(XyPlot, AReadingTheLogCallsPhysicalIsItsPointThoughAValueIsBelowZero) {
  const int32_t raw[3] = {140797, 66254, -1};
  const Xyz rounding{0.0011, 0.0011, 0.0011};
  const Reading within =
      xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, std::nullopt, std::nullopt, Derivation::All, rounding);
  const Reading beyond = xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw, std::nullopt);
  ASSERT_TRUE(within.derived && within.derived->xy && within.derived->uvPrime);
  ASSERT_FALSE(beyond.derived && beyond.derived->xy);
  const struct {
    const char* name;
    std::string text;
    bool point;
  } cases[] = {
      {"CSV, within", csvHeader(Quantity::Xyz) + "\n" + csvRow(within, Quantity::Xyz) + "\n", true},
      {"JSON, within", jsonRow(within, Quantity::Xyz) + "\n", true},
      {"CSV, beyond", csvHeader(Quantity::Xyz) + "\n" + csvRow(beyond, Quantity::Xyz) + "\n", false},
      {"JSON, beyond", jsonRow(beyond, Quantity::Xyz) + "\n", false},
      {"no non_physical column", "timestamp,X,Y,Z\n2026-01-02T03:04:05.006Z,140.797,66.254,-0.001\n", false},
  };
  for (const auto& c : cases) {
    const Outcome<ReadingLog> log = parseReadingLog(c.text);
    ASSERT_TRUE(log) << c.name << ": " << log.error;
    ASSERT_EQ(log->readings.size(), 1u) << c.name;
    for (const plot::Plane& plane : {plot::kXyPlane, plot::kUvPlane}) {
      const std::optional<plot::PlotPoint> point = plot::plotPointOf(plane, log->readings[0]);
      ASSERT_EQ(point.has_value(), c.point) << c.name;
      if (!point) continue;
      const Chromaticity& shown = plane.kind == Diagram::Xy ? *within.derived->xy : *within.derived->uvPrime;
      EXPECT_NEAR(point->onPlane.first, shown.first, 1e-9) << c.name;
      EXPECT_NEAR(point->onPlane.second, shown.second, 1e-9) << c.name;
    }
  }
}

// The thinning as it reads with every reading at hand: the readings inside
// the frame, then for cells of 1, 2, 4 ... pixels the first reading of each
// cell, until few enough are left or one cell holds the whole frame.
std::vector<Chromaticity> thinnedAtOnce(const plot::Frame& f, const std::vector<Chromaticity>& readings) {
  std::vector<Chromaticity> inside;
  for (const Chromaticity& p : readings) {
    if (f.contains(p)) inside.push_back(p);
  }
  if (inside.size() <= plot::kMostDrawnReadings) return inside;
  for (double cell = 1;; cell *= 2) {
    std::set<std::pair<long, long>> seen;
    std::vector<Chromaticity> kept;
    for (const Chromaticity& p : inside) {
      const long col = static_cast<long>((f.px(p.first) - f.left) / cell);
      const long row = static_cast<long>((f.py(p.second) - f.top) / cell);
      if (seen.insert({col, row}).second) kept.push_back(p);
    }
    if (kept.size() <= plot::kMostDrawnReadings || cell > 2 * std::max(f.width, f.height)) return kept;
  }
}

// Taken one at a time, the readings thin to what they thin to all at once:
// few, a tight cloud, readings all over and beyond the frame, a cloud with
// outliers, and points on the frame's far edges.
TEST(PlotThinning, OneReadingAtATimeThinsAsAllAtOnce) {
  const plot::Frame f{70, 50, 608, 684, 0.0, 0.8, 0.0, 0.9};
  std::mt19937 random(7);
  auto uniform = [&random](double a, double b) { return std::uniform_real_distribution<double>(a, b)(random); };
  auto normal = [&random](double m, double s) { return std::normal_distribution<double>(m, s)(random); };
  std::vector<std::pair<const char*, std::vector<Chromaticity>>> cases(6);
  cases[0].first = "few";
  for (int i = 0; i < 300; ++i) cases[0].second.push_back({uniform(0.2, 0.4), uniform(0.2, 0.4)});
  cases[1].first = "tight cloud";
  for (int i = 0; i < 40000; ++i) cases[1].second.push_back({normal(0.3127, 0.0005), normal(0.329, 0.0005)});
  cases[2].first = "all over and beyond";
  for (int i = 0; i < 40000; ++i) cases[2].second.push_back({uniform(-0.1, 0.9), uniform(-0.1, 1.0)});
  cases[3].first = "cloud and outliers";
  for (int i = 0; i < 20000; ++i) {
    cases[3].second.push_back(i % 500 == 0 ? Chromaticity{uniform(0, 0.8), uniform(0, 0.9)}
                                           : Chromaticity{normal(0.45, 0.01), normal(0.41, 0.01)});
  }
  cases[4].first = "far edges";
  for (int i = 0; i < 5000; ++i) cases[4].second.push_back({0.8, uniform(0, 0.9)});
  for (int i = 0; i < 5000; ++i) cases[4].second.push_back({uniform(0, 0.8), 0.0});
  // One more pixel than may be drawn, each twice: the next size of cell.
  cases[5].first = "one pixel too many";
  for (int copy = 0; copy < 2; ++copy) {
    for (int i = 0; i < static_cast<int>(plot::kMostDrawnReadings) + 1; ++i) {
      cases[5].second.push_back({(i % 500 + 0.5) / 760.0, (i / 500 + 0.5) / 760.0});
    }
  }
  for (const auto& [name, readings] : cases) {
    plot::Thinning thinning(f);
    for (const Chromaticity& p : readings) thinning.add(p);
    const std::vector<Chromaticity> expected = thinnedAtOnce(f, readings);
    const std::vector<Chromaticity> drawn = thinning.drawn();
    ASSERT_EQ(drawn.size(), expected.size()) << name;
    for (size_t i = 0; i < drawn.size(); ++i) {
      EXPECT_TRUE(drawn[i].first == expected[i].first && drawn[i].second == expected[i].second) << name << " " << i;
    }
    EXPECT_LE(expected.size(), plot::kMostDrawnReadings) << name;
  }
}

// The second pass must see what the first saw: a log that lost readings
// in between gives no picture.
TEST(PlotSummary, ALogShorterTheSecondTimeGivesNoPicture) {
  const ReadingLog log = logOf({{95.047, 100.0, 108.883}, {96.0, 100.0, 105.0}, {90.0, 100.0, 100.0}});
  plot::PlotSummary summary(Diagram::Xy);
  for (const LoggedReading& r : log.readings) summary.add(r);
  const plot::ReadingsAgain shorter = [&log](const ReadingVisitor& each) {
    each(log.readings[0]);
    return true;
  };
  EXPECT_FALSE(plot::renderLogSvg(summary, shorter, "shorter"));
  const plot::ReadingsAgain failing = [](const ReadingVisitor&) { return false; };
  EXPECT_FALSE(plot::renderLogSvg(summary, failing, "failing"));
  const plot::ReadingsAgain same = [&log](const ReadingVisitor& each) {
    for (const LoggedReading& r : log.readings) each(r);
    return true;
  };
  const std::optional<std::string> svg = plot::renderLogSvg(summary, same, "same");
  ASSERT_TRUE(svg);
  EXPECT_EQ(*svg, renderReadingsSvg(log, "same"));
  EXPECT_NE(svg->find("3 readings"), std::string::npos);
}

TEST(PlotLabels, SegmentsThroughABoxAndNearMisses) {
  const Box box{10, 10, 20, 20};
  const struct {
    const char* name;
    Segment segment;
    bool crosses;
  } cases[] = {
      {"across", {{0, 15}, {30, 15}}, true},
      {"diagonal through", {{0, 0}, {30, 30}}, true},
      {"inside", {{12, 12}, {18, 18}}, true},
      {"ends inside", {{0, 15}, {11, 15}}, true},
      {"stops short", {{0, 15}, {9.9, 15}}, false},
      {"passes above", {{0, 9}, {30, 9}}, false},
      {"diagonal past a corner", {{0, 21}, {11, 32}}, false},
      {"vertical beside", {{21, 0}, {21, 30}}, false},
      {"a point outside", {{5, 5}, {5, 5}}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(crosses(c.segment, box), c.crosses) << c.name;
}

TEST(PlotLabels, ALabelTakesTheFirstFreePlaceOrNone) {
  Labels labels(Box{0, 0, 100, 100});
  labels.keepOff({{50, 0}, {50, 100}}, false);  // a line down the middle
  labels.keepOffReadings({{20, 20}});
  // Across the line, then on a reading, then outside the area: the fourth.
  const std::vector<PagePoint> centres = {{50, 50}, {20, 20}, {98, 50}, {75, 50}};
  const std::optional<PagePoint> at = labels.place("1000 K", 10, centres);
  ASSERT_TRUE(at);
  EXPECT_DOUBLE_EQ(at->x, 75);
  // That place is now taken, and nothing else is free.
  EXPECT_FALSE(labels.place("2000 K", 10, {{75, 50}, {50, 50}}));
  // Over readings only when asked to.
  EXPECT_FALSE(labels.place("D65", 10, {{20, 20}}));
  EXPECT_TRUE(labels.place("D65", 10, {{20, 20}}, true));
}

}  // namespace
}  // namespace zel::tools
