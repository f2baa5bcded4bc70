// The verification against displays computed in the test: a display
// against its own profile, a wide-gamut display against sRGB (each patch
// against the test's own CIEDE2000), the greys' gamma and balance, the
// white, the contrast and the report.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "tools/display/tests/emulated_display.h"
#include "tools/display/verify/display_verification.h"
#include "tools/display/verify/verification_report.h"

namespace zel::display {
namespace {

using testing::EmulatedDisplay;

// EXPECT is used because ASSERT can only return from a function without a result. Callers write
// *srgb() inside the call: the temporary pointer lives until the full expression ends, so the
// profile outlasts verifyDisplay, and the Verification it returns holds values only.
std::shared_ptr<const ProfileColours> srgb() {
  auto colours = ProfileColours::sRgb();
  EXPECT_TRUE(colours) << colours.error;
  return *colours.value;
}

// The display's 120 cd/m² must drop out, since measured and expected are each taken relative to
// their own white. The bounds sit just above zero to allow for small numeric differences between
// the profile and the computed display.
TEST(DisplayVerification, SrgbDisplayAgainstSrgbIsAboutZero) {
  const auto result = verifyDisplay(testing::measure(testing::srgbDisplay(120.0), testing::testChart()), *srgb());
  ASSERT_TRUE(result) << result.error;
  EXPECT_LT(result->averageDeltaE, 0.05);
  EXPECT_LT(result->maximumDeltaE, 0.1);
}

TEST(DisplayVerification, EachPatchAgreesWithTheTestsOwnComputation) {
  const EmulatedDisplay wide = testing::wideDisplay();
  // The expected colours come from a computed sRGB display and never pass through a profile, so a
  // mistake in ProfileColours cannot cancel itself out in this comparison.
  const EmulatedDisplay reference = testing::srgbDisplay(1.0);
  const Measurement measurement = testing::measure(wide, testing::testChart());
  const auto result = verifyDisplay(measurement, *srgb());
  ASSERT_TRUE(result) << result.error;
  // ASSERT, because the loop indexes both lists together and would run past the end of a shorter
  // result.
  ASSERT_EQ(result->patches.size(), measurement.patches.size());
  double sum = 0.0;
  for (std::size_t i = 0; i < measurement.patches.size(); ++i) {
    const auto& patch = measurement.patches[i];
    const auto measured = colorimetry::labOf(patch.xyz, wide.whiteXyz());
    const auto expected = colorimetry::labOf(reference.show(patch.rgb), reference.whiteXyz());
    const double deltaE = colorimetry::deltaE2000(*measured, *expected);
    // Matching ids position by position also proves that the result keeps the measurement's order.
    EXPECT_NEAR(result->patches[i].deltaE, deltaE, 0.01) << patch.id;
    EXPECT_EQ(result->patches[i].id, patch.id);
    sum += deltaE;
  }
  EXPECT_NEAR(result->averageDeltaE, sum / static_cast<double>(measurement.patches.size()), 0.01);
  EXPECT_GT(result->averageDeltaE, 1.0);  // the displays differ: the check has something to find
}

// All three channels get the same pure power curve, so the gamma and the neutrality of the greys
// have exact answers.
TEST(DisplayVerification, GammaOfPowerCurveGreysAndContrast) {
  EmulatedDisplay display = testing::wideDisplay();
  // With these curves a grey's Y is black + (white - black) * level^2.2. Subtracting the black
  // leaves a pure power, so the log-log fit returns 2.2 to rounding error.
  for (auto& curve : display.curve) curve = [](double v) { return std::pow(v, 2.2); };
  const auto result = verifyDisplay(testing::measure(display, testing::testChart()), *srgb());
  ASSERT_TRUE(result) << result.error;
  ASSERT_TRUE(result->gamma.has_value());
  EXPECT_NEAR(*result->gamma, 2.2, 1e-9);
  ASSERT_TRUE(result->contrast.has_value());
  EXPECT_NEAR(*result->contrast, 160.0 / 0.16, 1e-9);
  EXPECT_NEAR(result->whiteLuminance, 160.0, 1e-9);
  // Equal curves: every grey has the white's chromaticity.
  ASSERT_EQ(result->greys.size(), 17u);
  // The black grey passes too, because this display's black has the white's chromaticity.
  for (const auto& grey : result->greys) EXPECT_LT(grey.chroma, 1e-9) << grey.level;
}

// The wide display keeps its three different curves here, so its middle greys carry a tint that
// the verification has to report.
TEST(DisplayVerification, GreyBalanceOfUnequalCurvesIsTheirChroma) {
  const EmulatedDisplay display = testing::wideDisplay();
  const Measurement measurement = testing::measure(display, testing::testChart());
  const auto result = verifyDisplay(measurement, *srgb());
  ASSERT_TRUE(result) << result.error;
  // The grey at 50 % computed here: C*ab relative to the display's white.
  const auto lab = colorimetry::labOf(display.show({50, 50, 50}), display.whiteXyz());
  // An exact == 50.0 works because the level is copied from the patch's RGB without arithmetic.
  const auto grey =
      std::find_if(result->greys.begin(), result->greys.end(), [](const GreyStep& step) { return step.level == 50.0; });
  ASSERT_NE(grey, result->greys.end());
  EXPECT_NEAR(grey->chroma, std::hypot(lab->a, lab->b), 1e-9);
  // Makes sure there is a tint to find; if the display's curves were ever made equal, the
  // comparison above would pass with zeros on both sides.
  EXPECT_GT(grey->chroma, 1.0);
  EXPECT_TRUE(std::is_sorted(result->greys.begin(), result->greys.end(),
                             [](const GreyStep& a, const GreyStep& b) { return a.level < b.level; }));
}

TEST(DisplayVerification, WhiteOfAnSrgbDisplayIsD65) {
  const auto result = verifyDisplay(testing::measure(testing::srgbDisplay(120.0), testing::testChart()), *srgb());
  ASSERT_TRUE(result) << result.error;
  // D65 (x 0.3127, y 0.3290): about 6504 K, Duv about +0.0032.
  ASSERT_EQ(result->whiteCct.status, colorimetry::CctStatus::Found);
  // The status is asserted first, so kelvin and duv are compared only once a temperature was
  // found.
  EXPECT_NEAR(result->whiteCct.kelvin, 6504.0, 5.0);
  EXPECT_NEAR(result->whiteCct.duv, 0.0032, 0.0002);
  EXPECT_FALSE(result->contrast.has_value());  // its black is 0
}

// McCamy's cubic in x, y (1992): within a few kelvins of the locus's
// temperature near 6500 K, and no code of the tool's.
double mcCamyKelvin(const colorimetry::Xyz& xyz) {
  const double sum = xyz.X + xyz.Y + xyz.Z;
  const double n = (xyz.X / sum - 0.3320) / (0.1858 - xyz.Y / sum);
  return 449.0 * n * n * n + 3525.0 * n * n + 6823.3 * n + 5520.33;
}

TEST(DisplayVerification, AWhiteThatMovedIsMeasuredAgainstTheProfilesAndSaidInTheSummary) {
  const EmulatedDisplay display = testing::srgbDisplay(250.0);
  Measurement measurement = testing::measure(display, testing::testChart());
  // The display's blue has faded: every Z reads 0.9 of what the sRGB
  // profile says.
  for (auto& patch : measurement.patches) patch.xyz.Z *= 0.9;
  const auto result = verifyDisplay(measurement, *srgb());
  ASSERT_TRUE(result) << result.error;
  // Each side against its own white, the patches hardly differ.
  EXPECT_LT(result->averageDeltaE, 0.6);
  const colorimetry::Xyz moved = findPatch(measurement, {100, 100, 100})->xyz;
  const colorimetry::Xyz d65 = display.whiteXyz();
  const double expected = colorimetry::deltaE2000(*colorimetry::labOf(moved, d65), {100.0, 0.0, 0.0});
  EXPECT_GT(expected, 3.0);
  EXPECT_NEAR(result->whiteDeltaE, expected, 0.01);
  // The temperature is the measured white's, not the profile's 6504 K.
  ASSERT_EQ(result->whiteCct.status, colorimetry::CctStatus::Found);
  EXPECT_NEAR(result->whiteCct.kelvin, mcCamyKelvin(moved), 20.0);
  EXPECT_LT(result->whiteCct.kelvin, 6200.0);
  const std::string report = verificationReport(*result, 3);
  char said[160];
  std::snprintf(said, sizeof said, "The white is not the profile's: Delta E 2000 %.2f from it", expected);
  EXPECT_NE(report.find(said), std::string::npos) << report;
  std::snprintf(said, sizeof said, ", 250.0 cd/m2, Delta E 2000 %.2f from the profile's white\n", expected);
  EXPECT_NE(report.find(said), std::string::npos) << report;

  const auto steady = verifyDisplay(testing::measure(display, testing::testChart()), *srgb());
  ASSERT_TRUE(steady) << steady.error;
  EXPECT_LT(steady->whiteDeltaE, 0.05);
  EXPECT_EQ(verificationReport(*steady, 3).find("is not the profile's"), std::string::npos);
}

TEST(DisplayVerification, EachGreyStepHasItsGammaAndTheMidToneIsTheOneAtHalf) {
  // sRGB: at 50 % the curve gives 0.21404, a gamma of 2.224; at 12.5 %,
  // 0.014444 (a gamma of 2.037): one power fitted through the dark steps
  // would say less than 2.2 for the display.
  const auto result = verifyDisplay(testing::measure(testing::srgbDisplay(120.0), testing::testChart()), *srgb());
  ASSERT_TRUE(result) << result.error;
  ASSERT_TRUE(result->gamma);
  EXPECT_NEAR(*result->gamma, std::log(0.214041) / std::log(0.5), 1e-4);
  for (const GreyStep& grey : result->greys) {
    if (grey.level == 0.0 || grey.level == 100.0) {
      EXPECT_FALSE(grey.gamma) << grey.level;
      continue;
    }
    ASSERT_TRUE(grey.gamma) << grey.level;
    const double v = grey.level / 100.0;
    EXPECT_NEAR(*grey.gamma, std::log(testing::srgbLinear(v)) / std::log(v), 1e-6) << grey.level;
  }
  // Without a 50 % grey, between the steps either side of it.
  Measurement measurement = testing::measure(testing::srgbDisplay(120.0), testing::testChart());
  measurement.patches.erase(std::remove_if(measurement.patches.begin(), measurement.patches.end(),
                                           [](const MeasuredPatch& p) { return isGrey(p.rgb) && p.rgb.r == 50.0; }),
                            measurement.patches.end());
  const auto without = verifyDisplay(measurement, *srgb());
  ASSERT_TRUE(without) << without.error;
  const auto gammaAt = [](double level) {
    const double v = level / 100.0;
    return std::log(testing::srgbLinear(v)) / std::log(v);
  };
  ASSERT_TRUE(without->gamma);
  EXPECT_NEAR(*without->gamma, (gammaAt(43.75) + gammaAt(56.25)) / 2.0, 1e-6);
}

// An instrument's black may read a little below zero: the gamma is taken
// from a black of zero then, not from one below it.
TEST(DisplayVerification, ABlackReadBelowZeroCountsAsZeroForTheGamma) {
  EmulatedDisplay display = testing::srgbDisplay(120.0);
  Measurement measurement = testing::measure(display, testing::testChart());
  const auto atZero = verifyDisplay(measurement, *srgb());
  ASSERT_TRUE(atZero) << atZero.error;
  for (auto& patch : measurement.patches) {
    if (patch.rgb.r == 0 && patch.rgb.g == 0 && patch.rgb.b == 0) patch.xyz = {-0.03, -0.05, -0.04};
  }
  const auto below = verifyDisplay(measurement, *srgb());
  ASSERT_TRUE(below) << below.error;
  ASSERT_TRUE(below->gamma && atZero->gamma);
  EXPECT_DOUBLE_EQ(*below->gamma, *atZero->gamma);
  for (std::size_t i = 0; i < below->greys.size(); ++i) {
    if (below->greys[i].gamma) {
      EXPECT_DOUBLE_EQ(*below->greys[i].gamma, *atZero->greys[i].gamma) << below->greys[i].level;
    }
  }
}

TEST(DisplayVerification, MeasurementWithoutWhiteIsRefused) {
  Measurement measurement = testing::measure(testing::srgbDisplay(100.0), testing::testChart());
  // The chart begins with its white, so this takes away the one patch every difference is measured
  // against.
  measurement.patches.erase(measurement.patches.begin());
  EXPECT_FALSE(verifyDisplay(measurement, *srgb()));
}

TEST(NearestRankPercentile, CasesFromItsDefinition) {
  std::vector<double> twenty;
  // Filled from 20 down to 1, so the cases also fail if the function forgets to sort.
  for (int i = 20; i >= 1; --i) twenty.push_back(i);
  struct Case {
    std::vector<double> values;
    double percent;
    double expected;
  } cases[] = {
      {twenty, 95.0, 19.0},  // ceil(19.0) = 19th
      {twenty, 96.0, 20.0},  // ceil(19.2) = 20th
      {twenty, 50.0, 10.0}, {{3.0}, 95.0, 3.0}, {{}, 95.0, 0.0}, {{5, 1, 4, 2, 3}, 100.0, 5.0},
  };
  // Exact equality is right because the percentile is one of the values itself, never an
  // interpolation. A single value is its own 95th percentile, as ceil(0.95) is 1, and an empty
  // list gives 0.
  for (const auto& c : cases) EXPECT_EQ(nearestRankPercentile(c.values, c.percent), c.expected) << c.percent;
}

TEST(VerificationReport, SaysTheSummaryTheWhiteAndTheWorstPatch) {
  const Measurement measurement = testing::measure(testing::wideDisplay(), testing::testChart());
  const auto result = verifyDisplay(measurement, *srgb());
  ASSERT_TRUE(result) << result.error;
  const std::string report = verificationReport(*result, 3);
  char summary[128];
  std::snprintf(summary, sizeof summary, "Delta E 2000: average %.2f, 95th percentile %.2f, maximum %.2f\n",
                result->averageDeltaE, result->percentile95DeltaE, result->maximumDeltaE);
  EXPECT_NE(report.find(summary), std::string::npos) << report;
  EXPECT_NE(report.find("Contrast: 1000:1\n"), std::string::npos) << report;
  EXPECT_NE(report.find(", 160.0 cd/m2, Delta E 2000 "), std::string::npos) << report;
  const auto worst = std::max_element(result->patches.begin(), result->patches.end(),
                                      [](const PatchDeltaE& a, const PatchDeltaE& b) { return a.deltaE < b.deltaE; });
  EXPECT_NE(report.find("Largest differences:\n  " + worst->id + "  RGB"), std::string::npos) << report;
}

}  // namespace
}  // namespace zel::display
