// A correction on the library's thousandths: the product computed here,
// what is not available staying so, and the name the logs record; and the
// log's column of it after the fields that keep their places.
#include "tools/cli/core/reading_correction.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

#include "tests/support/colour.h"
#include "tools/log/reading_log.h"

namespace zel::tools {
namespace {

// Checks how a 3x3 correction is applied to a reading held as integer thousandths, how the
// correction's file name is cut down for the logs, and how that name is added to CSV and JSON
// rows. The matrix here has a different mix in each row, so that exchanged rows or columns change
// the results. The log tests compare rows with and without the name, so they hold whatever the
// other fields are.
const ReadingCorrection kCorrection{{{{0.95, -0.02, 0.01}, {0.0, 1.03, 0.0}, {0.02, -0.03, 0.91}}}, "desk.ccmx"};

TEST(ReadingCorrection, MultipliesTheThousandthsAndRounds) {
  // The third value works out as 1900.94 - 3000 + 99083.53 = 97984.47, so 97984. All three results
  // need the values from before the correction: using the new raw[0] in the third row would give
  // another number.
  int32_t raw[3] = {95047, 100000, 108883};
  correctThousandths(kCorrection, raw);
  EXPECT_EQ(raw[0], std::lround(0.95 * 95047 - 0.02 * 100000 + 0.01 * 108883));  // 89383.48
  EXPECT_EQ(raw[1], 103000);
  EXPECT_EQ(raw[2], std::lround(0.02 * 95047 - 0.03 * 100000 + 0.91 * 108883));
}

// INT32_MIN is the mark for a value that is not available. In the last case doubling INT32_MAX
// gives 4294967294, which does not fit in 32 bits, and the two zeros beside it are marked too.
TEST(ReadingCorrection, WhatIsNotAvailableOrOutOfRangeMakesAllThreeSo) {
  const struct {
    int32_t raw[3];
  } cases[] = {{{INT32_MIN, 1000, 1000}}, {{1000, 1000, INT32_MIN}}, {{INT32_MAX, 0, 0}}};
  // A diagonal matrix makes each result depend on one input only, so the mark can reach the other
  // two values only by a rule that covers all three.
  const ReadingCorrection doubling{{{{2, 0, 0}, {0, 2, 0}, {0, 0, 2}}}, "x"};
  for (const auto& c : cases) {
    int32_t raw[3] = {c.raw[0], c.raw[1], c.raw[2]};
    correctThousandths(doubling, raw);
    for (const int32_t v : raw) EXPECT_EQ(v, INT32_MIN);
  }
}

// A red primary reads Z 0 (half a thousandth either way); a matrix whose Z
// row takes a little from it for each of X leaves Z below zero. Within
// what the matrix and the corrected value's own rounding make of the half
// thousandths (0.5 times the sum of the row's magnitudes, plus 0.5), Z is
// zero for its chromaticity and shown as read; beyond, or without a
// correction, it is not physical.
TEST(ReadingCorrection, AComponentBelowZeroWithinTheCorrectionsRoundingKeepsTheChromaticity) {
  struct Case {
    const char* name;
    std::array<double, 3> xRow;
    std::array<double, 3> zRow;  // applied to (140797, 66254, 0)
    bool corrected;
    int32_t z;  // the corrected Z, thousandths
    bool physical;
  };
  // k X takes Z to exactly -n thousandths.
  const auto k = [](int n) { return -n / 140797.0; };
  const Case cases[] = {
      {"a Z row of sum 7: 3.5 + 0.5 allow -4, just within", {1, 0, 0}, {k(4), 0, 7}, true, -4, true},
      {"the same, -5 just beyond", {1, 0, 0}, {k(5), 0, 7}, true, -5, false},
      {"a Z row of sum 1: -1 within", {1, 0, 0}, {k(1), 0, 1}, true, -1, true},
      {"the same, -2 beyond", {1, 0, 0}, {k(2), 0, 1}, true, -2, false},
      {"each row its own bound: X's large row allows Z nothing", {3, 4, 0}, {k(2), 0, 1}, true, -2, false},
      {"no correction: -1 below zero", {1, 0, 0}, {0, 0, 1}, false, -1, false},
      {"no correction: zero", {1, 0, 0}, {0, 0, 1}, false, 0, true},
  };
  for (const Case& c : cases) {
    const ReadingCorrection correction{{{c.xRow, {0, 1, 0}, c.zRow}}, "red.ccmx"};
    int32_t raw[3] = {140797, 66254, c.corrected ? 0 : c.z};
    if (c.corrected) correctThousandths(correction, raw);
    ASSERT_EQ(raw[2], c.z) << c.name;
    const Reading r = xyzReading("t", 0.0, raw, std::nullopt, std::nullopt, Derivation::All,
                                 c.corrected ? correctionRounding(correction) : kNoRounding);
    ASSERT_TRUE(r.derived) << c.name;
    const Derived& d = *r.derived;
    EXPECT_EQ(nonPhysical(d), !c.physical) << c.name;
    EXPECT_EQ(d.xyz.Z, c.z / 1000.0) << c.name;
    ASSERT_EQ(d.xy.has_value(), c.physical) << c.name;
    ASSERT_EQ(d.uvPrime.has_value(), c.physical) << c.name;
    ASSERT_TRUE(d.cct) << c.name;
    if (!c.physical) {
      EXPECT_EQ(d.cct->status, CctStatus::NoChromaticity) << c.name;
      continue;
    }
    // The chromaticity of X, Y and a Z of 0.
    const double X = raw[0] / 1000.0;
    const double Y = raw[1] / 1000.0;
    EXPECT_NEAR(d.xy->first, X / (X + Y), 1e-12) << c.name;
    EXPECT_NEAR(d.xy->second, Y / (X + Y), 1e-12) << c.name;
    const auto uv = zel::testing::uvPrime({X, Y, 0.0});
    EXPECT_NEAR(d.uvPrime->first, uv[0], 1e-12) << c.name;
    EXPECT_NEAR(d.uvPrime->second, uv[1], 1e-12) << c.name;
    EXPECT_NE(d.cct->status, CctStatus::NoChromaticity) << c.name;
  }
}

// The name is what follows the last slash or backslash, so a path that ends in a backslash gives
// an empty one. The comma, the quote and the control byte each become an underscore, since they
// would upset a CSV or JSON row, while UTF-8 letters stay.
TEST(ReadingCorrection, TheLogNameIsTheFilesNameMadePlain) {
  const struct {
    const char* path;
    const char* name;
  } cases[] = {{"desk.ccmx", "desk.ccmx"},
               {"/home/me/corrections/desk.ccmx", "desk.ccmx"},
               {"C:\\corrections\\desk.ccmx", "desk.ccmx"},
               {"a,b\"c\\", ""},
               {"odd,name\"\x01.ccmx", "odd_name__.ccmx"},
               {"écran.ccmx", "écran.ccmx"}};
  for (const auto& c : cases) EXPECT_EQ(correctionLogName(c.path), c.name) << c.path;
}

TEST(ReadingCorrection, LogsEndWithTheCorrectionOnlyWhenThereIsOne) {
  const int32_t raw[3] = {1000, 2000, 3000};
  const Reading reading = xyzReading("2026-01-01T00:00:00.000Z", 0.0, raw, std::nullopt);
  const std::string plain = csvHeader(Quantity::Xyz);
  EXPECT_EQ(csvHeader(Quantity::Xyz, "desk.ccmx"), plain + ",correction");
  EXPECT_EQ(csvRow(reading, Quantity::Xyz, "desk.ccmx"), csvRow(reading, Quantity::Xyz) + ",desk.ccmx");
  const std::string json = jsonRow(reading, Quantity::Xyz);
  // The plain row's closing brace is taken off and put back after the new field, so the correction
  // must be the last member of the object.
  EXPECT_EQ(jsonRow(reading, Quantity::Xyz, "desk.ccmx"),
            json.substr(0, json.size() - 1) + ",\"correction\":\"desk.ccmx\"}");
  EXPECT_EQ(json.find("correction"), std::string::npos);
}

}  // namespace
}  // namespace zel::tools

namespace zel::tools {
namespace {

// A correction made for another model's instrument is said, naming both;
// one of this model, or one that names no instrument, is not.
TEST(CorrectionMismatch, SaysACorrectionOfAnotherModelNamingBoth) {
  struct Case {
    const char* theirs;
    bool said;
  };
  const Case cases[] = {
      {"model 11, EMULATED", false}, {"model 11", false},    {"", false},
      {"model 7, OTHER", true},      {"model 110, X", true}, {"a spectroradiometer", true},
  };
  for (const Case& c : cases) {
    const ReadingCorrection correction{{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}}, "desk.ccmx", c.theirs};
    const std::string said = correctionMismatch(correction, 11, "model 11, EMULATED");
    EXPECT_EQ(!said.empty(), c.said) << c.theirs << ": " << said;
    if (c.said) {
      EXPECT_NE(said.find(c.theirs), std::string::npos) << said;
      EXPECT_NE(said.find("model 11, EMULATED"), std::string::npos) << said;
      EXPECT_NE(said.find("desk.ccmx"), std::string::npos) << said;
    }
  }
}

}  // namespace
}  // namespace zel::tools
