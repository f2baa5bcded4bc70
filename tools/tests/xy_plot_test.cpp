// The plot's picture for logs that reach it without the reader's checks:
// every axis ends whatever its numbers, and a reading without u', v' is
// never a point.
#include "tools/xy_plot.h"

#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace zel::tools
