// The calibration loop on a model display (three channels of their own
// curves, a warm wide-gamut white, a black above zero, readings rounded to
// the instrument's thousandths): the readings each quality takes and the
// time a pass costs in the loop's own arithmetic (the display's time to
// show and the instrument's to read come on top).
#include "tools/display/calibration/calibration_loop.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace {

using zel::colorimetry::Xyz;
using zel::display::Drive;

Xyz modelDisplay(const Drive& d) {
  const double gamma[3] = {2.15, 2.3, 2.45};
  const double drive[3] = {d.r, d.g, d.b};
  // Primaries' XYZ at full drive (cd/m2), on a black of 0.4 cd/m2.
  const double m[3][3] = {{44.0, 54.0, 21.0}, {21.0, 172.0, 8.0}, {0.5, 25.0, 117.0}};
  Xyz out{0.38, 0.40, 0.44};
  for (int c = 0; c < 3; ++c) {
    const double lit = std::pow(std::clamp(drive[c], 0.0, 1.0), gamma[c]);
    out.X += m[0][c] * lit;
    out.Y += m[1][c] * lit;
    out.Z += m[2][c] * lit;
  }
  const auto round = [](double v) { return std::round(v * 1000.0) / 1000.0; };
  return {round(out.X), round(out.Y), round(out.Z)};
}

void CalibrationLoop(benchmark::State& state) {
  const auto quality = static_cast<zel::display::CalibrationQuality>(state.range(0));
  const zel::display::CalibrationTargets targets{*zel::display::parseWhiteTarget("D65"),
                                                 *zel::display::parseToneCurve("2.2"), std::nullopt};
  std::size_t readings = 0;
  std::size_t passes = 0;
  for (auto _ : state) {
    const auto result = zel::display::calibrate(
        targets, quality, [](const Drive& d) { return zel::tools::success(modelDisplay(d)); }, nullptr);
    if (!result) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    readings = result->readings;
    passes = result->passes;
    benchmark::DoNotOptimize(result->curves);
  }
  state.counters["readings"] = static_cast<double>(readings);
  state.counters["passes"] = static_cast<double>(passes);
  state.counters["per_pass"] = benchmark::Counter(
      static_cast<double>(passes), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace

BENCHMARK(CalibrationLoop)->ArgName("quality")->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
