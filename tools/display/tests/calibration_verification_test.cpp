// The verification of a calibration against displays computed in the test
// (tools/display/tests/emulated_display.h): each grey's luminance against
// the target tone curve, its gamma and its balance, and the white, each
// figure against the test's own arithmetic (tests/support/colour.h for
// u'v' and BT.1886, the gamma derived here); the targets a .cal records,
// and what is refused.
#include "tools/display/verify/calibration_verification.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/support/colour.h"
#include "tools/display/report/verification_picture.h"
#include "tools/display/tests/emulated_display.h"
#include "tools/display/verify/verification_report.h"

namespace zel::display {
namespace {

using testing::EmulatedDisplay;

CalibrationTargets targetsOf(const std::string& white, const std::string& curve, const std::string& luminance) {
  const auto targets = parseCalibrationTargets({white, curve, luminance}, {"white", "curve", "luminance"});
  EXPECT_TRUE(targets) << targets.error;
  return *targets;
}

double uvDistanceFrom(const colorimetry::Xyz& xyz, double x, double y) {
  const auto a = zel::testing::uvPrime({xyz.X, xyz.Y, xyz.Z});
  const auto b = zel::testing::uvPrime(zel::testing::xyzOfXy(x, y));
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// A display that is what a calibration to D50, gamma 2.4 makes of it, a
// little dimmer than 120 cd/m2, with a black of 0.12 cd/m2.
EmulatedDisplay calibratedToD50() {
  const auto power = [](double v) { return std::pow(v, 2.4); };
  return {{{0.64, 0.33}, {0.30, 0.60}, {0.15, 0.06}, {0.34567, 0.35850}}, 118.0, 0.12, {power, power, power}};
}

TEST(CalibrationVerification, ADisplayOnItsTargetsIsOnThemAtEveryGreyAndItsWhiteIsShortOfTheLuminance) {
  const EmulatedDisplay display = calibratedToD50();
  const auto result =
      verifyCalibration(testing::measure(display, testing::testChart()), targetsOf("D50", "2.4", "120"));
  ASSERT_TRUE(result) << result.error;
  EXPECT_LT(result->whiteDeltaE, 0.01);
  EXPECT_LT(result->whiteDeltaUv, 1e-5);
  ASSERT_TRUE(result->luminanceDeviation.has_value());
  EXPECT_NEAR(*result->luminanceDeviation, 100.0 * (118.0 / 120.0 - 1.0), 1e-9);
  EXPECT_NEAR(result->blackShare, 0.12 / 118.0, 1e-12);
  ASSERT_EQ(result->greys.size(), 17u);  // black, 15 steps, white
  for (const CalibratedGrey& grey : result->greys) {
    ASSERT_TRUE(grey.target.has_value()) << grey.level;
    EXPECT_NEAR(grey.luminance, *grey.target, 1e-9) << grey.level;
    ASSERT_TRUE(grey.deltaUv.has_value()) << grey.level;
    EXPECT_LT(*grey.deltaUv, 1e-5) << grey.level;
    if (grey.level > 0.0 && grey.level < 100.0) {
      ASSERT_TRUE(grey.gamma.has_value()) << grey.level;
      EXPECT_NEAR(*grey.gamma, 2.4, 1e-9) << grey.level;
    }
  }
  ASSERT_TRUE(result->worstTone.has_value());
  EXPECT_LT(std::fabs(*result->worstTone->deviation), 1e-6);
}

// A display that is not calibrated: a warm white, three different channel
// curves and a black. Each figure is computed here from what the display
// gives off.
struct Case {
  const char* what;
  const char* curve;
  // The target's relative luminance at `level` (0 to 1) for a black of `b`.
  double (*target)(double level, double b);
};

const Case kCurves[] = {
    {"gamma 2.2, from the black", "2.2", [](double v, double b) { return b + (1.0 - b) * std::pow(v, 2.2); }},
    {"BT.1886 with the measured black", "bt1886",
     [](double v, double b) { return zel::testing::bt1886Luminance(v, 1.0, b); }},
    {"sRGB, from the black", "srgb", [](double v, double b) { return b + (1.0 - b) * zel::testing::srgbLinear(v); }},
};

TEST(CalibrationVerification, EachGreyOfADisplayOffItsTargetsAgreesWithTheTestsOwnComputation) {
  const EmulatedDisplay display = testing::wideDisplay();
  const Measurement measurement = testing::measure(display, testing::testChart());
  const colorimetry::Xyz white = display.show({100, 100, 100});
  const double blackY = display.show({0, 0, 0}).Y;
  for (const Case& c : kCurves) {
    const auto result = verifyCalibration(measurement, targetsOf("D65", c.curve, "native"));
    ASSERT_TRUE(result) << c.what << ": " << result.error;
    EXPECT_FALSE(result->luminanceDeviation.has_value()) << c.what;
    EXPECT_NEAR(result->whiteDeltaUv, uvDistanceFrom(white, 0.31271, 0.32902), 1e-9) << c.what;
    double worstUv = 0.0, worstTone = 0.0;
    ASSERT_EQ(result->greys.size(), 17u) << c.what;
    for (const CalibratedGrey& grey : result->greys) {
      const colorimetry::Xyz shown = display.show({grey.level, grey.level, grey.level});
      const double v = grey.level / 100.0;
      const double target = c.target(v, blackY / white.Y);
      EXPECT_NEAR(grey.luminance, shown.Y / white.Y, 1e-12) << c.what << " " << grey.level;
      ASSERT_TRUE(grey.target.has_value());
      EXPECT_NEAR(*grey.target, target, 1e-9) << c.what << " " << grey.level;
      const double uv = uvDistanceFrom(shown, 0.31271, 0.32902);
      EXPECT_NEAR(*grey.deltaUv, uv, 1e-9) << c.what << " " << grey.level;
      if (grey.level == 0.0) {
        EXPECT_FALSE(grey.deviation.has_value());
        continue;
      }
      const double deviation = 100.0 * (shown.Y / white.Y / target - 1.0);
      EXPECT_NEAR(*grey.deviation, deviation, 1e-7) << c.what << " " << grey.level;
      if (grey.level < 100.0) {
        // log((Y - black) / (white - black)) / log(level)
        const double gamma = std::log((shown.Y - blackY) / (white.Y - blackY)) / std::log(v);
        ASSERT_TRUE(grey.gamma.has_value());
        EXPECT_NEAR(*grey.gamma, gamma, 1e-9) << c.what << " " << grey.level;
      }
      if (grey.level >= 10.0) {
        worstUv = std::max(worstUv, uv);
        if (std::fabs(deviation) > std::fabs(worstTone)) worstTone = deviation;
      }
    }
    ASSERT_TRUE(result->worstBalance && result->worstTone) << c.what;
    EXPECT_NEAR(*result->worstBalance->deltaUv, worstUv, 1e-9) << c.what;
    EXPECT_NEAR(*result->worstTone->deviation, worstTone, 1e-7) << c.what;
    EXPECT_GT(worstUv, 0.005) << c.what;  // the display is off: there is something to find
  }
}

TEST(CalibrationVerification, NativeTargetsTakeTheDisplaysOwnWhiteAndCurve) {
  const EmulatedDisplay display = testing::wideDisplay();
  Measurement measurement = testing::measure(display, testing::testChart());
  measurement.luminanceKnown = false;  // a file without the white's cd/m2
  const auto result = verifyCalibration(measurement, targetsOf("native", "native", "native"));
  ASSERT_TRUE(result) << result.error;
  EXPECT_NEAR(result->targetWhite.first, 0.3200, 1e-9);
  EXPECT_NEAR(result->targetWhite.second, 0.3350, 1e-9);
  EXPECT_LT(result->whiteDeltaE, 1e-9);
  EXPECT_FALSE(result->worstTone.has_value());
  for (const CalibratedGrey& grey : result->greys) {
    EXPECT_FALSE(grey.target.has_value() || grey.deviation.has_value()) << grey.level;
    EXPECT_NEAR(*grey.deltaUv, uvDistanceFrom(display.show({grey.level, grey.level, grey.level}), 0.32, 0.335), 1e-9)
        << grey.level;
  }
  const std::string report = calibrationReport(*result, {"native", "native", "native"}, "desk.cal");
  EXPECT_NE(report.find("Calibration targets (from desk.cal): white native, tone curve native, luminance native\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("tone native (no target curve)\n"), std::string::npos) << report;
  EXPECT_NE(report.find("; luminance unknown (the measurement holds relative values only)\n"), std::string::npos)
      << report;
  const std::string picture = verificationPicture(VerificationParts{nullptr, nullptr, &*result}, "t");
  EXPECT_EQ(picture.find("target-tone-curve"), std::string::npos);
  EXPECT_EQ(picture.find("patches-frame"), std::string::npos);  // no profile: no profile's frames
}

TEST(CalibrationVerification, TheReportAndThePictureSayEachGreysFigures) {
  EmulatedDisplay display = calibratedToD50();
  display.curve[2] = [](double v) { return std::pow(v, 2.2); };  // blue too bright in the mid-tones
  const Measurement measurement = testing::measure(display, testing::testChart());
  const auto result = verifyCalibration(measurement, targetsOf("D50", "2.4", "120"));
  ASSERT_TRUE(result) << result.error;
  const std::string report = calibrationReport(*result, {"D50", "2.4", "120"}, "");
  EXPECT_NE(report.find("Calibration targets: white D50 (x 0.3457, y 0.3585), tone curve 2.4, luminance 120 cd/m2\n"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("; 118.0 cd/m2, -1.67 % from the target's 120.0 cd/m2\n"), std::string::npos) << report;
  EXPECT_NE(report.find("Black: 0.120 cd/m2, 0.102 % of the white\n"), std::string::npos) << report;
  const std::string picture = verificationPicture(VerificationParts{nullptr, nullptr, &*result}, "t");
  EXPECT_NE(picture.find("id=\"target-tone-curve\""), std::string::npos);
  for (const CalibratedGrey& grey : result->greys) {
    if (grey.level != 50.0) continue;
    char row[160];
    std::snprintf(row, sizeof row, "    50.0%%   %.5f   %.5f     %+.2f %%   %.2f      %.4f\n", grey.luminance,
                  *grey.target, *grey.deviation, *grey.gamma, *grey.deltaUv);
    EXPECT_NE(report.find(row), std::string::npos) << row << report;
    EXPECT_GT(*grey.deltaUv, 0.002);
    char drawn[200];
    std::snprintf(drawn, sizeof drawn, "data-level=\"50.000\" data-delta-uv=\"%.6f\"", *grey.deltaUv);
    EXPECT_NE(picture.find(drawn), std::string::npos) << drawn;
    std::snprintf(drawn, sizeof drawn, "data-level=\"50.000\" data-luminance=\"%.6f\" data-target=\"%.6f\"",
                  grey.luminance, *grey.target);
    EXPECT_NE(picture.find(drawn), std::string::npos) << drawn;
  }
  char worst[120];
  std::snprintf(worst, sizeof worst, "Worst from 10 %% up: grey balance Delta u'v' %.4f at %.1f %%",
                *result->worstBalance->deltaUv, result->worstBalance->level);
  EXPECT_NE(report.find(worst), std::string::npos) << report;
}

TEST(CalibrationVerification, AMeasurementWithoutGreysOrWithoutAWhiteIsRefused) {
  const EmulatedDisplay display = calibratedToD50();
  const std::vector<ChartPatch> noGreys = {
      {"1", {100, 100, 100}}, {"2", {0, 0, 0}}, {"3", {100, 0, 0}}, {"4", {50, 20, 20}}};
  const auto refused = verifyCalibration(testing::measure(display, noGreys), targetsOf("D50", "2.4", "120"));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error.find("the measurement has no greys between black and white"), std::string::npos)
      << refused.error;
  const std::vector<ChartPatch> noWhite = {{"1", {50, 50, 50}}, {"2", {0, 0, 0}}};
  const auto whiteless = verifyCalibration(testing::measure(display, noWhite), targetsOf("D50", "2.4", "120"));
  ASSERT_FALSE(whiteless);
  EXPECT_NE(whiteless.error.find("no white (RGB 100 100 100)"), std::string::npos) << whiteless.error;
}

TEST(CalibrationVerification, TheTargetsACalibrationFileRecords) {
  CalibrationFile file;
  file.targetWhite = "D50";
  file.toneCurve = "2.4";
  file.targetLuminance = "120";
  const auto d50 = recordedTargets(file, "desk.cal");
  ASSERT_TRUE(d50) << d50.error;
  EXPECT_FALSE(d50->white.native);
  EXPECT_NEAR(d50->white.xy.first, 0.34567, 1e-12);
  EXPECT_EQ(d50->curve.kind, ToneCurveKind::Gamma);
  EXPECT_EQ(d50->curve.gamma, 2.4);
  EXPECT_EQ(d50->luminance, 120.0);

  file.targetWhite = file.toneCurve = file.targetLuminance = "native";
  const auto native = recordedTargets(file, "desk.cal");
  ASSERT_TRUE(native) << native.error;
  EXPECT_TRUE(native->white.native);
  EXPECT_EQ(native->curve.kind, ToneCurveKind::Native);
  EXPECT_FALSE(native->luminance.has_value());

  struct Refusal {
    const char* white;
    const char* curve;
    const char* luminance;
    const char* said;
  };
  const Refusal refusals[] = {
      {"", "", "",
       "desk.cal does not record the targets it was made for (it lacks TARGET_WHITE, TARGET_TONE_CURVE, "
       "TARGET_LUMINANCE)"},
      {"D65", "2.2", "", "desk.cal does not record the targets it was made for (it lacks TARGET_LUMINANCE)"},
      {"D65", "4.5", "native", "desk.cal: TARGET_TONE_CURVE: '4.5' is no tone curve"},
      {"D65", "2.2", "-3", "desk.cal: TARGET_LUMINANCE needs cd/m2 above 0"},
  };
  for (const Refusal& r : refusals) {
    file.targetWhite = r.white;
    file.toneCurve = r.curve;
    file.targetLuminance = r.luminance;
    const auto refused = recordedTargets(file, "desk.cal");
    ASSERT_FALSE(refused) << r.said;
    EXPECT_NE(refused.error.find(r.said), std::string::npos) << refused.error;
  }
}

}  // namespace
}  // namespace zel::display
