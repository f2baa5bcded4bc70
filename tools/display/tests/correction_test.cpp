// The correction matrix: a known matrix recovered from measurements made
// through its inverse, the residuals of a disturbed patch, the refusals,
// and a .ccmx applied to a reading.
#include <gtest/gtest.h>

#include <algorithm>

#include "tools/display/cgats/correction_file.h"
#include "tools/display/correction/correction_fit.h"
#include "tools/display/tests/emulated_display.h"

namespace zel::display {
namespace {

// Plays an instrument whose error is known: reference readings of an emulated display are passed
// through the inverse of this matrix, so a right fit must give the matrix back. fitCorrection
// takes the reference first and the instrument's measurement second, and returns a matrix with one
// residual per patch in chart order. Later tests disturb one patch, break the match between the
// two measurements, or carry the fitted matrix through its file text to applyCorrection.
const Matrix3 kKnown{{{{1.031, -0.042, 0.0125}, {0.018, 0.987, -0.0061}, {-0.0093, 0.0331, 1.072}}}};

// Ids and RGB are kept, so the fit can pair the patches; only XYZ changes. The matrix must be
// regular, as its inverse is used without a check.
Measurement throughInverse(const Measurement& reference, const Matrix3& matrix) {
  const Matrix3 inv = *inverse(matrix);
  Measurement measured = reference;
  for (auto& patch : measured.patches) patch.xyz = multiply(inv, patch.xyz);
  return measured;
}

TEST(CorrectionFit, RecoversAKnownMatrix) {
  const Measurement reference = testing::measure(testing::wideDisplay(), testing::testChart());
  const auto fit = fitCorrection(reference, throughInverse(reference, kKnown));
  ASSERT_TRUE(fit) << fit.error;
  EXPECT_LT(maxAbsDifference(fit->matrix, kKnown), 1e-9);
  ASSERT_EQ(fit->residuals.size(), reference.patches.size());
  for (const auto& residual : fit->residuals) EXPECT_LT(residual.deltaE, 1e-6) << residual.id;
}

TEST(CorrectionFit, ResidualIsLargestAtTheDisturbedPatch) {
  const Measurement reference = testing::measure(testing::wideDisplay(), testing::testChart());
  Measurement measured = throughInverse(reference, kKnown);
  // Index 40 is the blue ramp's tenth step, 62.5 percent, with id 41. One X raised by a fifth
  // pulls the whole fit a little, yet the largest residual must stay at this patch.
  measured.patches[40].xyz.X *= 1.2;
  const auto fit = fitCorrection(reference, measured);
  ASSERT_TRUE(fit) << fit.error;
  const auto worst =
      std::max_element(fit->residuals.begin(), fit->residuals.end(),
                       [](const PatchResidual& a, const PatchResidual& b) { return a.deltaE < b.deltaE; });
  EXPECT_EQ(worst->id, measured.patches[40].id);
  // The corrected X of that patch, computed here from the fitted matrix.
  const auto corrected = multiply(fit->matrix, measured.patches[40].xyz);
  // The sign matters: the difference is corrected minus reference.
  EXPECT_NEAR(fit->residuals[40].difference.X, corrected.X - reference.patches[40].xyz.X, 1e-9);
}

TEST(CorrectionFit, MismatchedOrDegenerateMeasurementsAreRefused) {
  const Measurement reference = testing::measure(testing::wideDisplay(), testing::testChart());
  Measurement otherRgb = throughInverse(reference, kKnown);
  // Id and patch count still agree, so only the RGB comparison can refuse this pair; likewise the
  // renamed patch below leaves the count unchanged.
  otherRgb.patches[5].rgb.r += 1.0;
  Measurement renamed = throughInverse(reference, kKnown);
  renamed.patches[7].id = "x";
  Measurement shorter = throughInverse(reference, kKnown);
  shorter.patches.pop_back();
  // An sRGB display's greys all have the white's chromaticity: one line of
  // XYZ, which cannot tell a 3x3 matrix.
  const Measurement srgbGreys = testing::measure(testing::srgbDisplay(100.0), testing::testChart());
  Measurement greysOnly;
  // Black is left out: this display shows it as zero XYZ, which adds nothing to a fit.
  for (const auto& patch : srgbGreys.patches)
    if (isGrey(patch.rgb) && patch.rgb.r > 0) greysOnly.patches.push_back(patch);
  struct Case {
    const char* what;
    Measurement ref;
    Measurement meas;
    const char* message;
  } cases[] = {
      {"another RGB", reference, otherRgb, "has another RGB"},
      {"a missing sample", reference, renamed, "is missing"},
      {"fewer patches", reference, shorter, "not the same chart"},
      {"greys only", greysOnly, greysOnly, "do not determine a matrix"},
  };
  for (const auto& c : cases) {
    const auto fit = fitCorrection(c.ref, c.meas);
    EXPECT_FALSE(fit) << c.what;
    EXPECT_NE(fit.error.find(c.message), std::string::npos) << c.what << ": " << fit.error;
  }
}

// A pairing that looked at only some channels would pair patches of
// different colours: one channel of one patch, anywhere, is enough to refuse.
TEST(CorrectionFit, AnyOneChannelOfAnyPatchChangedIsRefused) {
  const Measurement reference = testing::measure(testing::wideDisplay(), testing::testChart());
  for (std::size_t patch = 0; patch < reference.patches.size(); patch += 7) {
    for (int channel = 0; channel < 3; ++channel) {
      Measurement changed = throughInverse(reference, kKnown);
      double& value = channel == 0   ? changed.patches[patch].rgb.r
                      : channel == 1 ? changed.patches[patch].rgb.g
                                     : changed.patches[patch].rgb.b;
      value = value >= 50.0 ? value - 0.5 : value + 0.5;
      const auto fit = fitCorrection(reference, changed);
      EXPECT_FALSE(fit) << "patch " << patch << ", channel " << channel;
      EXPECT_NE(fit.error.find("has another RGB"), std::string::npos) << fit.error;
    }
  }
}

TEST(CorrectionFit, CorrectionReadFromItsFileAppliesToAReading) {
  const Measurement reference = testing::measure(testing::wideDisplay(), testing::testChart());
  const auto fit = fitCorrection(reference, throughInverse(reference, kKnown));
  ASSERT_TRUE(fit) << fit.error;
  const auto text = correctionText({fit->matrix, "zel", "wide", "reference", "", ""});
  ASSERT_TRUE(text) << text.error;
  const auto read = readCorrectionText(*text, "wide.ccmx");
  ASSERT_TRUE(read) << read.error;
  const colorimetry::Xyz reading{40.0, 42.0, 30.0};
  const auto corrected = applyCorrection(read->matrix, reading);
  // kKnown · reading, row by row.
  EXPECT_NEAR(corrected.X, 1.031 * 40 - 0.042 * 42 + 0.0125 * 30, 1e-7);
  EXPECT_NEAR(corrected.Y, 0.018 * 40 + 0.987 * 42 - 0.0061 * 30, 1e-7);
  EXPECT_NEAR(corrected.Z, -0.0093 * 40 + 0.0331 * 42 + 1.072 * 30, 1e-7);
}

}  // namespace
}  // namespace zel::display
