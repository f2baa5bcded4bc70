// The display profile against displays computed in the test: its fit, its
// colours at RGB values it was not made from, its matrix and its tags as
// LittleCMS reads them back; the tone curve table's interpolation.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/display/profile/display_model.h"
#include "tools/display/profile/display_profile.h"
#include "tools/display/profile/profile_colours.h"
#include "tools/display/profile/tone_curve_table.h"
#include "tools/display/tests/emulated_display.h"

namespace zel::display {
namespace {

using testing::EmulatedDisplay;

// Each colour becomes CIELAB relative to its own white, so a display in cd/m² can be compared with
// a profile whose white has Y = 1. The labOf results are dereferenced unchecked, which requires
// both whites to have positive X, Y and Z.
double deltaEOf(const colorimetry::Xyz& a, const colorimetry::Xyz& aWhite, const colorimetry::Xyz& b,
                const colorimetry::Xyz& bWhite) {
  return colorimetry::deltaE2000(*colorimetry::labOf(a, aWhite), *colorimetry::labOf(b, bWhite));
}

// Checks the fit twice: against loose quality bounds, then against the same average and maximum
// worked out here from the finished ICC bytes.
TEST(DisplayProfile, FitsAWideGamutDisplayWithBlackAndThreeCurves) {
  const EmulatedDisplay display = testing::wideDisplay();
  const Measurement measurement = testing::measure(display, testing::testChart());
  const auto profile = makeDisplayProfile(measurement, {"wide display", "No copyright"});
  ASSERT_TRUE(profile) << profile.error;
  EXPECT_LT(profile->fit.averageDeltaE, 0.5);
  EXPECT_LT(profile->fit.maximumDeltaE, 1.5) << profile->fit.worstPatch;

  // The fit's own arithmetic, redone here over the same patches.
  const auto colours = ProfileColours::fromBytes(profile->icc);
  // ASSERT rather than EXPECT, because the loop below dereferences the colours and could not run
  // without them.
  ASSERT_TRUE(colours) << colours.error;
  const colorimetry::Xyz white = display.whiteXyz();
  double sum = 0.0, largest = 0.0;
  for (const auto& patch : measurement.patches) {
    // The measured side is divided by the display's true white and the expected side by the white
    // the profile gives back, so an error in the profile's white shows up here too.
    const double e = deltaEOf(patch.xyz, white, (*colours)->expected(patch.rgb), (*colours)->white());
    sum += e;
    largest = std::max(largest, e);
  }
  // So tight a tolerance holds only if the reported fit was computed from the colours the written
  // bytes yield. ICC stores XYZ in steps of 1/65536, so a fit taken from the unrounded model would
  // miss it.
  EXPECT_NEAR(profile->fit.averageDeltaE, sum / static_cast<double>(measurement.patches.size()), 1e-12);
  EXPECT_NEAR(profile->fit.maximumDeltaE, largest, 1e-12);
}

// Guards against a profile that matches its own patches but strays between them: the colours
// compared here come straight from the display, not from the measurement the profile was made of.
TEST(DisplayProfile, ColoursBetweenTheChartsPatchesFollowTheDisplay) {
  const EmulatedDisplay display = testing::wideDisplay();
  const auto profile = makeDisplayProfile(testing::measure(display, testing::testChart()), {"wide", "none"});
  ASSERT_TRUE(profile) << profile.error;
  const auto colours = ProfileColours::fromBytes(profile->icc);
  ASSERT_TRUE(colours) << colours.error;
  // The profile's white is the display's, D50 adaptation undone.
  const colorimetry::Xyz white = display.whiteXyz();
  // The display's white is in cd/m² and the profile's has Y = 1, hence the division by white.Y.
  // The tolerance leaves room for the fixed-point rounding of the profile's numbers.
  EXPECT_NEAR((*colours)->white().X, white.X / white.Y, 2e-4);
  EXPECT_NEAR((*colours)->white().Y, 1.0, 2e-4);
  EXPECT_NEAR((*colours)->white().Z, white.Z / white.Y, 2e-4);
  double sum = 0.0;
  int count = 0;
  // The uneven starts and steps keep each channel off 0 and 100. Red takes 8 values (3 to 94),
  // green 6 (7 to 92) and blue 6 (1 to 96), so 288 colours are averaged.
  for (double r = 3.0; r <= 100.0; r += 13.0)
    for (double g = 7.0; g <= 100.0; g += 17.0)
      for (double b = 1.0; b <= 100.0; b += 19.0) {
        const Rgb rgb{r, g, b};
        sum += deltaEOf(display.show(rgb), white, (*colours)->expected(rgb), (*colours)->white());
        ++count;
      }
  EXPECT_LT(sum / count, 0.5);
}

TEST(DisplayModel, MatrixAndCurvesAreTheDisplaysOwn) {
  const EmulatedDisplay display = testing::wideDisplay();
  const auto model = fitDisplayModel(testing::measure(display, testing::testChart()));
  ASSERT_TRUE(model) << model.error;
  // With the black at the white's chromaticity, the curves start at
  // black / white and the matrix is the lit matrix scaled back up: fitted to
  // every patch, within a ten-thousandth (readings of noise-free patches).
  const double start = display.blackLuminance / display.whiteLuminance;
  double lit[3][3];
  display.litMatrix(lit);
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(model->matrix.m[r][c], lit[r][c] / (1.0 - start), 1e-4) << r << c;
  for (int channel = 0; channel < 3; ++channel) {
    EXPECT_NEAR(model->curves[channel].front(), start, 1e-6);
    EXPECT_NEAR(model->curves[channel].back(), 1.0, 1e-12);
  }
  // Between table entries the curve follows the display's to interpolation
  // accuracy: red's gamma 2.2 at input 0.3.
  const std::size_t entry = static_cast<std::size_t>(std::lround(0.3 * (kCurveSize - 1)));
  const double input = static_cast<double>(entry) / (kCurveSize - 1);
  EXPECT_NEAR(model->curves[0][entry], start + (1 - start) * std::pow(input, 2.2), 2e-3);
}

// Both refusals must come back as a failed outcome with no model, since the fit needs each primary
// at full drive and a white with light in it.
TEST(DisplayModel, MissingPrimaryOrDarkWhiteIsRefused) {
  const EmulatedDisplay display = testing::wideDisplay();
  Measurement noBlue = testing::measure(display, testing::testChart());
  auto& patches = noBlue.patches;
  // Comparing doubles with == is sound here because the chart's 0 and 100 are exact. All patches
  // with this RGB go, so a repeated blue could not stand in for the one removed.
  patches.erase(std::remove_if(patches.begin(), patches.end(),
                               [](const MeasuredPatch& p) { return p.rgb.r == 0 && p.rgb.g == 0 && p.rgb.b == 100; }),
                patches.end());
  const auto refused = fitDisplayModel(noBlue);
  EXPECT_FALSE(refused);
  EXPECT_EQ(refused.error, "the measurement has no blue patch at 100");

  Measurement dark = testing::measure(display, testing::testChart());
  // Relies on the chart listing its white first; if the chart's order changes, this index has to
  // follow.
  dark.patches[0].xyz = {0, 0, 0};
  EXPECT_FALSE(fitDisplayModel(dark));
}

// Reads a text tag in its US English form. The pointer from cmsReadTag belongs to the profile and
// must not be freed, and the cast is valid only for tags that hold text. Text that does not fit
// the 256 bytes is cut, and a missing tag gives "(none)" so that a failed comparison prints
// something readable.
std::string textTag(cmsHPROFILE profile, cmsTagSignature tag) {
  const auto* mlu = static_cast<const cmsMLU*>(cmsReadTag(profile, tag));
  if (mlu == nullptr) return "(none)";
  char buffer[256] = {};
  cmsMLUgetASCII(mlu, "en", "US", buffer, sizeof buffer);
  return buffer;
}

TEST(DisplayProfile, CarriesTheTagsADesktopReads) {
  const auto profile =
      makeDisplayProfile(testing::measure(testing::wideDisplay(), testing::testChart()), {"Desk left", "(c) us"});
  ASSERT_TRUE(profile) << profile.error;
  cmsHPROFILE opened = cmsOpenProfileFromMem(profile->icc.data(), static_cast<cmsUInt32Number>(profile->icc.size()));
  ASSERT_NE(opened, nullptr);
  EXPECT_EQ(cmsGetDeviceClass(opened), cmsSigDisplayClass);
  EXPECT_EQ(cmsGetColorSpace(opened), cmsSigRgbData);
  EXPECT_EQ(cmsGetPCS(opened), cmsSigXYZData);
  EXPECT_EQ(textTag(opened, cmsSigProfileDescriptionTag), "Desk left");
  EXPECT_EQ(textTag(opened, cmsSigCopyrightTag), "(c) us");
  const auto* white = static_cast<const cmsCIEXYZ*>(cmsReadTag(opened, cmsSigMediaWhitePointTag));
  ASSERT_NE(white, nullptr);
  EXPECT_NEAR(white->X, 0.9642, 1e-4);
  EXPECT_NEAR(white->Y, 1.0, 1e-4);
  EXPECT_NEAR(white->Z, 0.8249, 1e-4);
  const auto* luminance = static_cast<const cmsCIEXYZ*>(cmsReadTag(opened, cmsSigLuminanceTag));
  ASSERT_NE(luminance, nullptr);
  EXPECT_NEAR(luminance->Y, 160.0, 1e-2);
  // ICC: an emissive device's luminance is (0, Y, 0).
  EXPECT_EQ(luminance->X, 0.0);
  EXPECT_EQ(luminance->Z, 0.0);
  EXPECT_NE(cmsReadTag(opened, cmsSigChromaticAdaptationTag), nullptr);
  for (auto tag : {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag, cmsSigRedColorantTag}) {
    EXPECT_TRUE(cmsIsTag(opened, tag)) << tag;
  }
  cmsCloseProfile(opened);
}

// Without an absolute scale the white's Y is only a relative figure, and writing it as cd/m² would
// state a luminance nobody measured. The tag has to be absent, not zero.
TEST(DisplayProfile, NoLuminanceTagWhenTheMeasurementIsRelative) {
  Measurement relative = testing::measure(testing::wideDisplay(), testing::testChart());
  relative.luminanceKnown = false;
  const auto profile = makeDisplayProfile(relative, {"relative", "none"});
  ASSERT_TRUE(profile) << profile.error;
  cmsHPROFILE opened = cmsOpenProfileFromMem(profile->icc.data(), static_cast<cmsUInt32Number>(profile->icc.size()));
  ASSERT_NE(opened, nullptr);
  EXPECT_FALSE(cmsIsTag(opened, cmsSigLuminanceTag));
  cmsCloseProfile(opened);
}

TEST(ProfileColours, SrgbWhiteIsD65AndItsRedIsTheStandardsMatrix) {
  const auto colours = ProfileColours::sRgb();
  ASSERT_TRUE(colours) << colours.error;
  const auto white = (*colours)->white();
  // With Y = 1, X is x / y and Z is (1 - x - y) / y: 0.3127 / 0.3290 is about 0.9505, and 0.3583 /
  // 0.3290 about 1.0891.
  EXPECT_NEAR(white.X, 0.3127 / 0.3290, 2e-3);
  EXPECT_NEAR(white.Z, (1 - 0.3127 - 0.3290) / 0.3290, 2e-3);
  double m[3][3];
  // A white luminance of 1 puts the matrix on the profile's scale. Its first column is then the
  // XYZ of full red, which the three checks below read.
  testing::srgbDisplay(1.0).litMatrix(m);
  const auto red = (*colours)->expected({100, 0, 0});
  EXPECT_NEAR(red.X, m[0][0], 2e-3);
  EXPECT_NEAR(red.Y, m[1][0], 2e-3);
  EXPECT_NEAR(red.Z, m[2][0], 2e-3);
}

TEST(ProfileColours, BytesThatAreNoProfileAreRefused) {
  // Longer than the 128 bytes of an ICC header, so the refusal has to come from the content and
  // not from a short buffer.
  const std::vector<std::uint8_t> junk(200, 0x41);
  EXPECT_FALSE(ProfileColours::fromBytes(junk));
  const auto missing = ProfileColours::fromFile("/nonexistent/display.icc");
  EXPECT_FALSE(missing);
  // rfind from position 0 tests for a prefix: the message must open with the path, while the
  // reason after it is left free.
  EXPECT_EQ(missing.error.rfind("/nonexistent/display.icc: ", 0), 0u) << missing.error;
}

// One row of the table test: the curve made from points is read at the entry nearest input and
// compared with expected. The points leave out the ends, which toneCurveTable supplies as (0, 0)
// and (1, 1).
struct CurveCase {
  const char* what;
  std::vector<CurvePoint> points;
  double input;
  double expected;
  double tolerance;
};

TEST(ToneCurveTable, InterpolatesMonotonicallyBetweenPoints) {
  std::vector<CurvePoint> gamma;
  // Steps 1 to 15 give 15 inner points; with the two implied ends they make the 17 the case names
  // speak of.
  for (int step = 1; step < 16; ++step) gamma.push_back({step / 16.0, std::pow(step / 16.0, 2.2)});
  // In the falling case the second point is lifted to the 0.3 before it, where averaging the pair
  // would give 0.275. In the repeated case 0.4 and 0.6 at the same input become 0.5. The 1.2 is
  // cut to 1, so the curve is flat from 0.9 on.
  const CurveCase cases[] = {
      {"a straight line", {{0.5, 0.5}}, 0.25, 0.25, 1e-12},
      {"gamma 2.2 from 17 points", gamma, 0.1, std::pow(0.1, 2.2), 2e-3},
      {"gamma 2.2 near white", gamma, 0.9, std::pow(0.9, 2.2), 2e-3},
      {"noise that falls is flattened", {{0.4, 0.3}, {0.6, 0.25}}, 0.5, 0.3, 1e-12},
      {"above 1 is clamped", {{0.9, 1.2}}, 0.95, 1.0, 1e-12},
      {"repeated inputs averaged", {{0.5, 0.4}, {0.5, 0.6}}, 0.5, 0.5, 1e-12},
  };
  for (const auto& c : cases) {
    const auto table = toneCurveTable(c.points, 1025);
    // With 1025 entries, inputs 0.25 and 0.5 fall exactly on entries 256 and 512, which allows
    // 1e-12. Input 0.1 rounds from 102.4 to 102, a shift the 2e-3 tolerance covers.
    const std::size_t entry = static_cast<std::size_t>(std::lround(c.input * 1024));
    EXPECT_NEAR(table[entry], c.expected, c.tolerance) << c.what;
    // Equal neighbours are allowed, as flattened and clamped stretches need them. ASSERT ends the
    // test at the first fall instead of reporting up to a thousand.
    for (std::size_t i = 1; i < table.size(); ++i) ASSERT_GE(table[i], table[i - 1]) << c.what << " at " << i;
  }
}

// Curves with a kink (a steep step between flat runs, as a display with a
// clipped or crushed range has): wherever the points rise the table rises,
// entry by entry, and never overshoots a step so far that it must be
// flattened.
TEST(ToneCurveTable, RisesWhereverItsPointsRiseAcrossKinks) {
  const std::vector<std::vector<CurvePoint>> kinked = {
      {{0.1, 0.01}, {0.2, 0.02}, {0.3, 0.50}, {0.4, 0.52}, {0.6, 0.56}, {0.8, 0.60}},
      {{0.25, 0.001}, {0.5, 0.002}, {0.55, 0.9}, {0.75, 0.95}},
      {{0.05, 0.2}, {0.1, 0.21}, {0.15, 0.22}, {0.2, 0.9}, {0.3, 0.91}, {0.9, 0.99}},
  };
  for (std::size_t k = 0; k < kinked.size(); ++k) {
    std::vector<CurvePoint> points{{0.0, 0.0}};
    points.insert(points.end(), kinked[k].begin(), kinked[k].end());
    points.push_back({1.0, 1.0});
    const auto table = toneCurveTable(points, 1025);
    for (std::size_t p = 0; p + 1 < points.size(); ++p) {
      const auto first = static_cast<std::size_t>(std::ceil(points[p].input * 1024));
      const auto last = static_cast<std::size_t>(std::floor(points[p + 1].input * 1024));
      for (std::size_t i = first + 1; i <= last; ++i) {
        ASSERT_GT(table[i], table[i - 1])
            << "curve " << k << ", entry " << i << " between points " << p << " and " << p + 1;
      }
    }
  }
}

// Without a black patch the curves start at (0, 0): the dark colours come
// out near the display's, not wherever the lowest ramp step points.
TEST(DisplayProfile, AChartWithoutBlackStillGetsTheDarkColoursNearlyRight) {
  const EmulatedDisplay display = testing::wideDisplay();
  std::vector<ChartPatch> chart = testing::testChart();
  chart.erase(std::remove_if(chart.begin(), chart.end(),
                             [](const ChartPatch& p) { return p.rgb.r == 0 && p.rgb.g == 0 && p.rgb.b == 0; }),
              chart.end());
  const auto profile = makeDisplayProfile(testing::measure(display, chart), {"no black", "none"});
  ASSERT_TRUE(profile) << profile.error;
  const auto colours = ProfileColours::fromBytes(profile->icc);
  ASSERT_TRUE(colours) << colours.error;
  double worst = 0.0;
  for (const Rgb& rgb : {Rgb{2, 2, 2}, Rgb{4, 1, 1}, Rgb{1, 4, 1}, Rgb{1, 1, 4}, Rgb{5, 3, 2}, Rgb{3, 3, 3}}) {
    worst = std::max(worst,
                     deltaEOf(display.show(rgb), display.whiteXyz(), (*colours)->expected(rgb), (*colours)->white()));
  }
  // The display's black (a thousandth of its white) is unknown to this
  // profile, which costs about 2.
  EXPECT_LT(worst, 2.5);
}

}  // namespace
}  // namespace zel::display

namespace zel::display {
namespace {

uint32_t be32(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<uint32_t>(b[at]) << 24 | static_cast<uint32_t>(b[at + 1]) << 16 |
         static_cast<uint32_t>(b[at + 2]) << 8 | b[at + 3];
}
uint16_t be16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<uint16_t>(b[at] << 8 | b[at + 1]);
}

// The vcgt tag's data, found through the ICC tag table by hand (ICC.1: the
// tag count at byte 128, then signature, offset and size a tag); empty when
// the profile has none.
std::vector<std::uint8_t> vcgtOf(const std::vector<std::uint8_t>& icc) {
  const uint32_t count = be32(icc, 128);
  for (uint32_t i = 0; i < count; ++i) {
    const std::size_t entry = 132 + 12 * static_cast<std::size_t>(i);
    if (be32(icc, entry) == 0x76636774) {  // 'vcgt'
      const uint32_t offset = be32(icc, entry + 4);
      const uint32_t size = be32(icc, entry + 8);
      return {icc.begin() + offset, icc.begin() + offset + size};
    }
  }
  return {};
}

TEST(DisplayProfile, ACalibrationRidesAlongAsATableVcgtTagAndNoneWithout) {
  const Measurement measurement = testing::measure(testing::wideDisplay(), testing::testChart());
  VideoCardCurves calibration;
  for (std::size_t i = 0; i < 256; ++i) {
    const double v = static_cast<double>(i) / 255.0;
    calibration[0].push_back(0.97 * std::pow(v, 1.08));
    calibration[1].push_back(0.91 * v);
    calibration[2].push_back(0.84 * std::pow(v, 0.93));
  }
  const auto profile = makeDisplayProfile(measurement, {"calibrated", "none"}, &calibration);
  ASSERT_TRUE(profile) << profile.error;
  const std::vector<std::uint8_t> tag = vcgtOf(profile->icc);
  ASSERT_EQ(tag.size(), 18u + 3u * 256u * 2u);
  EXPECT_EQ(be32(tag, 0), 0x76636774u);  // the type, 'vcgt'
  EXPECT_EQ(be32(tag, 8), 0u);           // the table form
  EXPECT_EQ(be16(tag, 12), 3);           // channels
  EXPECT_EQ(be16(tag, 14), 256);         // entries
  EXPECT_EQ(be16(tag, 16), 2);           // bytes an entry
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < 256; ++i) {
      EXPECT_NEAR(be16(tag, 18 + 2 * (256 * c + i)), calibration[c][i] * 65535.0, 1.0) << c << " " << i;
    }
  }
  const auto plain = makeDisplayProfile(measurement, {"plain", "none"});
  ASSERT_TRUE(plain) << plain.error;
  EXPECT_TRUE(vcgtOf(plain->icc).empty());
}

TEST(DisplayProfile, ItsPrimariesAreTheDisplaysAndCoverTheirOwnGamut) {
  const EmulatedDisplay display = testing::wideDisplay();
  const auto profile = makeDisplayProfile(testing::measure(display, testing::testChart()), {"wide", "none"});
  ASSERT_TRUE(profile) << profile.error;
  const colorimetry::Chromaticity made[3] = {profile->gamut.primaries.red, profile->gamut.primaries.green,
                                             profile->gamut.primaries.blue};
  for (int c = 0; c < 3; ++c) {
    EXPECT_NEAR(made[c].first, display.xy[c][0], 1e-4) << c;
    EXPECT_NEAR(made[c].second, display.xy[c][1], 1e-4) << c;
  }
  // The display's primaries are DCI-P3's.
  EXPECT_NEAR(colorimetry::gamutCoverage(profile->gamut.primaries, colorimetry::kReferenceGamuts[2].xy), 1.0, 1e-3);
  EXPECT_NEAR(profile->gamut.white.first, display.xy[3][0], 1e-4);
  EXPECT_NEAR(profile->gamut.white.second, display.xy[3][1], 1e-4);
  EXPECT_NEAR(profile->gamut.blackShare, display.blackLuminance / display.whiteLuminance, 1e-6);
}

}  // namespace
}  // namespace zel::display

namespace zel::display {
namespace {

// The profile's text in UTF-8 reaches it as that text (a 'mluc' record of
// UTF-16BE in version 4), and the version asked for is the header's.
TEST(DisplayProfile, TextInUtf8AndTheVersionAskedFor) {
  const Measurement measurement = testing::measure(testing::wideDisplay(), testing::testChart());
  const auto four = makeDisplayProfile(measurement, {"B\xC3\xBCro \xE2\x80\x94 Desk", "\xC2\xA9 us", 4});
  ASSERT_TRUE(four) << four.error;
  EXPECT_EQ(four->icc[8], 0x04);
  EXPECT_EQ(four->icc[9], 0x30);
  cmsHPROFILE opened = cmsOpenProfileFromMem(four->icc.data(), static_cast<cmsUInt32Number>(four->icc.size()));
  ASSERT_NE(opened, nullptr);
  wchar_t text[64] = {};
  cmsGetProfileInfo(opened, cmsInfoDescription, "en", "US", text, 64);
  EXPECT_EQ(std::wstring(text), std::wstring(L"B\u00FCro \u2014 Desk"));
  cmsGetProfileInfo(opened, cmsInfoCopyright, "en", "US", text, 64);
  EXPECT_EQ(std::wstring(text), std::wstring(L"\u00A9 us"));
  cmsCloseProfile(opened);
  // The ü as UTF-16BE 00 FC in the file itself, not as two code units of
  // its UTF-8 bytes (00 C3 00 BC).
  const std::vector<std::uint8_t> utf16{0x00, 'B', 0x00, 0xFC, 0x00, 'r', 0x00, 'o'};
  EXPECT_NE(std::search(four->icc.begin(), four->icc.end(), utf16.begin(), utf16.end()), four->icc.end());

  const auto two = makeDisplayProfile(measurement, {"Desk", "none", 2});
  ASSERT_TRUE(two) << two.error;
  EXPECT_EQ(two->icc[8], 0x02);
  EXPECT_EQ(two->icc[9], 0x40);
  cmsHPROFILE old = cmsOpenProfileFromMem(two->icc.data(), static_cast<cmsUInt32Number>(two->icc.size()));
  ASSERT_NE(old, nullptr);
  char ascii[64] = {};
  cmsGetProfileInfoASCII(old, cmsInfoDescription, "en", "US", ascii, 64);
  EXPECT_STREQ(ascii, "Desk");
  cmsCloseProfile(old);
}

}  // namespace
}  // namespace zel::display
