#include "tools/display/calibration/calibration_loop.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/display/common/matrix3.h"
#include "tools/display/profile/tone_curve_table.h"

namespace zel::display {

namespace {

using colorimetry::Chromaticity;
using colorimetry::Xyz;

// A channel's response is taken as a power of its drive until two passes
// measure it; 2.2 is where displays start.
constexpr double kAssumedExponent = 2.2;
constexpr double kMinExponent = 1.0;
constexpr double kMaxExponent = 4.0;
// Grey levels crowd towards black, where the eye sees steps best.
constexpr double kLevelCrowding = 1.3;
constexpr double kTiny = 1e-9;

// The tolerances sit above what an instrument of a thousandth of a cd/m2
// and a tenth of a percent resolves on a dark grey, so that the loop stops
// on the display's error rather than chasing the readings' own.
const QualitySettings kLow{13, 5, 0.003, 0.025};
const QualitySettings kMedium{25, 8, 0.002, 0.015};
const QualitySettings kHigh{49, 8, 0.001, 0.0075};
// Two passes tell a channel's exponent only when its drive moved this much
// (in log terms) between them; less, and the readings' noise would be the
// answer.
constexpr double kLearningRun = 0.02;

Xyz minus(const Xyz& a, const Xyz& b) { return {a.X - b.X, a.Y - b.Y, a.Z - b.Z}; }
Xyz scaled(const Xyz& a, double k) { return {a.X * k, a.Y * k, a.Z * k}; }
Xyz plus(const Xyz& a, const Xyz& b) { return {a.X + b.X, a.Y + b.Y, a.Z + b.Z}; }

double& channel(Drive& d, int c) { return c == 0 ? d.r : c == 1 ? d.g : d.b; }
double channel(const Drive& d, int c) { return c == 0 ? d.r : c == 1 ? d.g : d.b; }
double component(const Xyz& v, int c) { return c == 0 ? v.X : c == 1 ? v.Y : v.Z; }

Xyz unitOf(const Xyz& xyz) { return {xyz.X / xyz.Y, 1.0, xyz.Z / xyz.Y}; }

double deltaUv(const Xyz& a, const Xyz& b) {
  const auto ua = colorimetry::uvPrimeOf(a);
  const auto ub = colorimetry::uvPrimeOf(b);
  if (!ua || !ub) return 1.0;
  return std::hypot(ua->first - ub->first, ua->second - ub->second);
}

struct Plan {
  Matrix3 primaries;  // columns: red, green and blue at full drive, less the black
  Matrix3 inverse;
  Xyz black;
  Xyz white;      // the target, absolute
  Xyz whiteUnit;  // its chromaticity
  Xyz blackUnit;  // the black's (the white's where the black has none)
  double blackShare;
};

// How much of each primary (0 to 1 at full drive) makes `xyz` above the black.
Xyz amountsOf(const Plan& plan, const Xyz& xyz) { return multiply(plan.inverse, minus(xyz, plan.black)); }

struct FirstReadings {
  Xyz black;
  Xyz red;
  Xyz green;
  Xyz blue;
  Xyz white;
};

tools::Outcome<Plan> planOf(const CalibrationTargets& targets, const FirstReadings& read) {
  Plan plan{};
  plan.black = read.black;
  const Xyz r = minus(read.red, read.black);
  const Xyz g = minus(read.green, read.black);
  const Xyz b = minus(read.blue, read.black);
  plan.primaries.m = {{{r.X, g.X, b.X}, {r.Y, g.Y, b.Y}, {r.Z, g.Z, b.Z}}};
  const std::optional<Matrix3> inverse = display::inverse(plan.primaries);
  if (!inverse || !(read.white.Y > read.black.Y)) {
    return tools::failure<Plan>("the display's red, green and blue as read are not independent colours");
  }
  plan.inverse = *inverse;
  plan.whiteUnit = targets.white.native ? unitOf(read.white) : colorimetry::xyzOfXy(targets.white.xy);
  plan.blackUnit = read.black.Y > 0.0 ? unitOf(read.black) : plan.whiteUnit;
  // The primaries' amounts for the target white at luminance Y are
  // Y · inverse · unit - inverse · black, each at most 1: the brightest
  // white of that chromaticity.
  const Xyz perY = multiply(plan.inverse, plan.whiteUnit);
  const Xyz forBlack = multiply(plan.inverse, plan.black);
  double brightest = INFINITY;
  for (int c = 0; c < 3; ++c) {
    if (!(component(perY, c) > 0.0)) {
      return tools::failure<Plan>("the target white lies outside the display's red, green and blue");
    }
    brightest = std::min(brightest, (1.0 + component(forBlack, c)) / component(perY, c));
  }
  double luminance = brightest;
  if (targets.luminance) {
    if (*targets.luminance > brightest * (1.0 + 1e-9)) {
      char text[160];
      std::snprintf(text, sizeof text, "the display gives at most %.1f cd/m2 at the target white, not %.1f", brightest,
                    *targets.luminance);
      return tools::failure<Plan>(text);
    }
    luminance = *targets.luminance;
  }
  if (!(luminance > read.black.Y)) {
    return tools::failure<Plan>("the target luminance is not above the display's black");
  }
  plan.white = scaled(plan.whiteUnit, luminance);
  plan.blackShare = read.black.Y / luminance;
  return tools::success(plan);
}

std::vector<double> levelsOf(std::size_t count) {
  std::vector<double> levels;
  for (std::size_t i = 1; i <= count; ++i) {
    levels.push_back(std::pow(static_cast<double>(i) / static_cast<double>(count), kLevelCrowding));
  }
  return levels;
}

// 0 at the black, 1 from kBlackBlendEnd on, smooth in between.
double whiteWeight(double level) {
  const double t = std::clamp(level / kBlackBlendEnd, 0.0, 1.0);
  return t * t * (3.0 - 2.0 * t);
}

Xyz targetOf(const Plan& plan, double level, double luminanceShare) {
  const double w = whiteWeight(level);
  const Xyz unit = plus(scaled(plan.whiteUnit, w), scaled(plan.blackUnit, 1.0 - w));
  return scaled(unit, plan.white.Y * luminanceShare);
}

Drive firstDrive(const Plan& plan, const Xyz& target) {
  const Xyz amounts = amountsOf(plan, target);
  Drive drive{};
  for (int c = 0; c < 3; ++c) {
    channel(drive, c) = std::clamp(std::pow(std::max(component(amounts, c), 0.0), 1.0 / kAssumedExponent), 0.0, 1.0);
  }
  return drive;
}

// Each channel's drive so that its amount becomes the target's, through the
// channel's exponent near this drive.
Drive nextDrive(const Plan& plan, const Xyz& target, const Drive& shown, const Xyz& read, Drive& exponent) {
  const Xyz wanted = amountsOf(plan, target);
  const Xyz got = amountsOf(plan, read);
  Drive next = shown;
  for (int c = 0; c < 3; ++c) {
    const double want = component(wanted, c);
    const double have = component(got, c);
    const double d = channel(shown, c);
    double& e = channel(exponent, c);
    if (want <= 0.0) {
      channel(next, c) = 0.0;
    } else if (have <= kTiny || d <= kTiny) {
      channel(next, c) = std::pow(want, 1.0 / kAssumedExponent);
    } else {
      channel(next, c) = d * std::pow(want / have, 1.0 / e);
    }
    channel(next, c) = std::clamp(channel(next, c), 0.0, 1.0);
  }
  return next;
}

// The exponent of each channel between two passes' readings of one level.
void learnExponent(const Plan& plan, const Drive& before, const Xyz& readBefore, const Drive& after,
                   const Xyz& readAfter, Drive& exponent) {
  const Xyz a = amountsOf(plan, readBefore);
  const Xyz b = amountsOf(plan, readAfter);
  for (int c = 0; c < 3; ++c) {
    const double d1 = channel(before, c);
    const double d2 = channel(after, c);
    const double l1 = component(a, c);
    const double l2 = component(b, c);
    if (d1 <= kTiny || d2 <= kTiny || l1 <= kTiny || l2 <= kTiny) continue;
    const double run = std::log(d2 / d1);
    if (std::fabs(run) < kLearningRun) continue;
    const double e = std::log(l2 / l1) / run;
    if (e >= kMinExponent && e <= kMaxExponent) channel(exponent, c) = e;
  }
}

// A drive never falls as the grey rises.
void keepRising(std::vector<Drive>& drives) {
  for (std::size_t i = 1; i < drives.size(); ++i) {
    for (int c = 0; c < 3; ++c) channel(drives[i], c) = std::max(channel(drives[i], c), channel(drives[i - 1], c));
  }
}

// Each channel's curve through its drives, by the profile's monotone cubic.
CalibrationCurves curvesThrough(const std::vector<double>& levels, const std::vector<Drive>& drives) {
  CalibrationCurves curves;
  for (int c = 0; c < 3; ++c) {
    std::vector<CurvePoint> points{{0.0, 0.0}};
    for (std::size_t i = 0; i < levels.size(); ++i) points.push_back({levels[i], channel(drives[i], c)});
    curves.channels[static_cast<std::size_t>(c)] = monotoneTable(points, kCalibrationEntries);
  }
  return curves;
}

GreyError errorOf(double level, const Xyz& read, const Xyz& target) {
  return {level, deltaUv(read, target), target.Y > 0.0 ? read.Y / target.Y - 1.0 : 0.0};
}

bool within(const GreyError& e, const QualitySettings& q) {
  return e.deltaUv <= q.uvTolerance && std::fabs(e.luminanceError) <= q.luminanceTolerance;
}

}  // namespace

QualitySettings qualitySettings(CalibrationQuality quality) {
  switch (quality) {
    case CalibrationQuality::Low:
      return kLow;
    case CalibrationQuality::High:
      return kHigh;
    case CalibrationQuality::Medium:
      break;
  }
  return kMedium;
}

tools::Outcome<CalibrationQuality> parseCalibrationQuality(const std::string& text) {
  if (text == "low") return tools::success(CalibrationQuality::Low);
  if (text == "medium") return tools::success(CalibrationQuality::Medium);
  if (text == "high") return tools::success(CalibrationQuality::High);
  return tools::failure<CalibrationQuality>("'" + text + "' is no quality (low, medium or high)");
}

std::size_t maximumReadings(CalibrationQuality quality) {
  const QualitySettings q = qualitySettings(quality);
  return 5 + q.levels * q.maxPasses;
}

CalibrationCurves linearCurves() {
  CalibrationCurves curves;
  for (auto& ch : curves.channels) {
    ch.resize(kCalibrationEntries);
    for (std::size_t i = 0; i < kCalibrationEntries; ++i) {
      ch[i] = static_cast<double>(i) / static_cast<double>(kCalibrationEntries - 1);
    }
  }
  return curves;
}

Drive applyCurves(const CalibrationCurves& curves, double level) {
  Drive drive{};
  for (int c = 0; c < 3; ++c) {
    const std::vector<double>& ch = curves.channels[static_cast<std::size_t>(c)];
    const double position = std::clamp(level, 0.0, 1.0) * static_cast<double>(ch.size() - 1);
    const std::size_t below = std::min(static_cast<std::size_t>(position), ch.size() - 2);
    const double t = position - static_cast<double>(below);
    channel(drive, c) = ch[below] + t * (ch[below + 1] - ch[below]);
  }
  return drive;
}

tools::Outcome<CalibrationResult> calibrate(const CalibrationTargets& targets, CalibrationQuality quality,
                                            const Measure& measure, const Progress& progress) {
  const QualitySettings q = qualitySettings(quality);
  std::size_t readings = 0;
  std::string failed;
  auto read = [&](const Drive& drive, Xyz& out) {
    const tools::Outcome<Xyz> xyz = measure(drive);
    ++readings;
    if (!xyz) {
      failed = xyz.error;
      return false;
    }
    out = *xyz;
    return true;
  };
  FirstReadings first{};
  if (!read({0, 0, 0}, first.black) || !read({1, 0, 0}, first.red) || !read({0, 1, 0}, first.green) ||
      !read({0, 0, 1}, first.blue) || !read({1, 1, 1}, first.white)) {
    return tools::failure<CalibrationResult>(failed);
  }
  const tools::Outcome<Plan> plan = planOf(targets, first);
  if (!plan) return tools::failure<CalibrationResult>(plan.error);

  const std::vector<double> levels = levelsOf(q.levels);
  std::vector<double> shares;
  for (double level : levels) shares.push_back(targetLuminanceShare(targets.curve, level, plan->blackShare));
  std::vector<Xyz> wanted;
  for (std::size_t i = 0; i < levels.size(); ++i) wanted.push_back(targetOf(*plan, levels[i], shares[i]));

  std::vector<Drive> drives;
  const bool native = targets.curve.kind == ToneCurveKind::Native;
  for (std::size_t i = 0; i < levels.size(); ++i) {
    // The display's own tone curve is what its greys give with the
    // channels driven alike; the first pass reads it.
    drives.push_back(native ? Drive{levels[i], levels[i], levels[i]} : firstDrive(*plan, wanted[i]));
  }
  std::vector<Drive> exponents(levels.size(), Drive{kAssumedExponent, kAssumedExponent, kAssumedExponent});
  std::vector<Drive> previousDrives;
  std::vector<Xyz> previousReads;
  CalibrationResult result{};
  result.black = first.black;
  result.targetWhite = plan->white;
  // The pass whose greys came nearest, should the loop end unconverged.
  std::vector<Drive> bestDrives;
  std::vector<GreyError> bestErrors;
  double bestScore = INFINITY;
  for (std::size_t pass = 1; pass <= q.maxPasses; ++pass) {
    std::vector<Xyz> reads(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (!read(drives[i], reads[i])) return tools::failure<CalibrationResult>(failed);
    }
    if (native && pass == 1) {
      const double top = reads.back().Y - first.black.Y;
      for (std::size_t i = 0; i < levels.size(); ++i) {
        const double own = top > 0.0 ? std::clamp((reads[i].Y - first.black.Y) / top, 0.0, 1.0) : levels[i];
        wanted[i] = targetOf(*plan, levels[i], plan->blackShare + (1.0 - plan->blackShare) * own);
      }
    }
    result.errors.clear();
    bool done = true;
    CalibrationProgress step{pass, readings, {}, 0.0, 0.0};
    for (std::size_t i = 0; i < levels.size(); ++i) {
      const GreyError e = errorOf(levels[i], reads[i], wanted[i]);
      result.errors.push_back(e);
      if (levels[i] >= kGreysJudgedFrom) {
        done = done && within(e, q);
        step.worstDeltaUv = std::max(step.worstDeltaUv, e.deltaUv);
        step.worstLuminanceError = std::max(step.worstLuminanceError, std::fabs(e.luminanceError));
      }
    }
    step.white = result.errors.back();
    if (progress) progress(step);
    result.passes = pass;
    if (done) {
      result.converged = true;
      break;
    }
    // Each error against its tolerance; the worst of them is the pass's.
    const double score =
        std::max({step.worstDeltaUv / q.uvTolerance, step.worstLuminanceError / q.luminanceTolerance,
                  step.white.deltaUv / q.uvTolerance, std::fabs(step.white.luminanceError) / q.luminanceTolerance});
    if (score < bestScore) {
      bestScore = score;
      bestDrives = drives;
      bestErrors = result.errors;
    }
    if (pass == q.maxPasses) {
      drives = bestDrives;
      result.errors = bestErrors;
      break;
    }
    std::vector<Drive> next(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) {
      if (!previousDrives.empty()) {
        learnExponent(*plan, previousDrives[i], previousReads[i], drives[i], reads[i], exponents[i]);
      }
      next[i] = nextDrive(*plan, wanted[i], drives[i], reads[i], exponents[i]);
    }
    keepRising(next);
    previousDrives = drives;
    previousReads = reads;
    drives = next;
  }
  result.curves = curvesThrough(levels, drives);
  result.readings = readings;
  return tools::success(result);
}

}  // namespace zel::display
