// What the tools derive from a reading: CIELAB and CIEDE2000 of a patch
// against its target under a white, against the published CIEDE2000 pairs.
#include "tools/reading/reading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "colorimetry/tests/sharma_pairs.h"
#include "tests/support/colour.h"
#include "tools/reading/reading_text.h"
#include "tools/reading/statistics.h"

namespace zel::tools {
namespace {

// The X, Y, Z of `lab` under `white`, by the tests' own inverse of CIELAB.
Xyz xyzOfLab(const Lab& lab, const Xyz& white) {
  const zel::testing::Vec3 xyz = zel::testing::xyzOfLab({lab.L, lab.a, lab.b}, {white.X, white.Y, white.Z});
  return {xyz[0], xyz[1], xyz[2]};
}

// In the library's thousandths, as a reading carries them.
struct Raw {
  int32_t v[3];
};

Raw rawOf(const Xyz& xyz) {
  return {{static_cast<int32_t>(std::lround(xyz.X * 1000.0)), static_cast<int32_t>(std::lround(xyz.Y * 1000.0)),
           static_cast<int32_t>(std::lround(xyz.Z * 1000.0))}};
}

TEST(Reading, DeltaE2000OfAPatchFromItsTargetUnderAWhite) {
  const Xyz d65{95.047, 100.0, 108.883};
  const Xyz red{41.24564, 21.26729, 1.93339};  // sRGB red at full drive
  struct Case {
    const char* name;
    Xyz sample;
    Xyz target;
    double deltaE;
  };
  const Case cases[] = {
      {"the white against itself", d65, d65, 0.0},
      {"sRGB red against itself", red, red, 0.0},
      // CIEDE2000 of sRGB red (L* 53.24, a* 80.09, b* 67.20) from the
      // white L* 100: what measuring a patch from the white gives.
      {"sRGB red against the white", red, d65, 45.8},
      {"the white against sRGB red", d65, red, 45.8},
  };
  for (const Case& c : cases) {
    const Raw raw = rawOf(c.sample);
    const std::optional<Derived> d = deriveQuantities(raw.v, d65, c.target);
    ASSERT_TRUE(d && d->deltaE2000) << c.name;
    EXPECT_NEAR(*d->deltaE2000, c.deltaE, c.deltaE == 0.0 ? 1e-3 : 0.05) << c.name;
    ASSERT_TRUE(d->white && d->target) << c.name;
    EXPECT_EQ(d->target->Y, c.target.Y) << c.name;
    EXPECT_EQ(d->white->Y, d65.Y) << c.name;
  }
  // Sharma's pairs as a target and a patch under a bright white, so that
  // the thousandths of a reading do not blur the fourth decimal. Pairs 10
  // and 14 lie exactly on the tie of the mean hue (hues 180 degrees apart),
  // which no value rounded to thousandths keeps; the formula meets them in
  // DeltaE2000.SharmaWuDalalPairsBothWays.
  const Xyz white{95047.0, 100000.0, 108883.0};
  int pair = 0;
  for (const SharmaPair& p : kSharmaPairs) {
    ++pair;
    if (pair == 10 || pair == 14) continue;
    const Raw raw = rawOf(xyzOfLab(p.second, white));
    const std::optional<Derived> d = deriveQuantities(raw.v, white, xyzOfLab(p.first, white));
    ASSERT_TRUE(d && d->deltaE2000) << "pair " << pair;
    EXPECT_NEAR(*d->deltaE2000, p.deltaE, 1e-4) << "pair " << pair;
  }
}

// Derived up to the chromaticities, a reading has its x, y and u', v' (as
// computed here from X, Y, Z) and none of CCT, CIELAB and CIEDE2000, which
// the whole derivation of the same reading has.
TEST(Reading, UpToTheChromaticityLeavesOutCctAndCielab) {
  const Xyz d65{95.047, 100.0, 108.883};
  for (const Xyz sample : {d65, Xyz{41.246, 21.267, 1.933}, Xyz{0.0, 0.0, 0.0}}) {
    const Raw raw = rawOf(sample);
    const std::optional<Derived> some = deriveQuantities(raw.v, d65, d65, Derivation::UpToChromaticity);
    const std::optional<Derived> all = deriveQuantities(raw.v, d65, d65);
    ASSERT_TRUE(some && all);
    EXPECT_FALSE(some->cct || some->lab || some->deltaE2000 || some->white || some->target) << sample.Y;
    EXPECT_TRUE(all->cct && all->lab && all->white && all->target) << sample.Y;
    const double sum = sample.X + sample.Y + sample.Z;
    if (sum == 0.0) {
      EXPECT_FALSE(some->xy || some->uvPrime);
      continue;
    }
    ASSERT_TRUE(some->xy && some->uvPrime);
    EXPECT_NEAR(some->xy->first, sample.X / sum, 1e-5);
    EXPECT_NEAR(some->xy->second, sample.Y / sum, 1e-5);
    const auto uv = zel::testing::uvPrime({sample.X, sample.Y, sample.Z});
    EXPECT_NEAR(some->uvPrime->first, uv[0], 1e-5);
    EXPECT_NEAR(some->uvPrime->second, uv[1], 1e-5);
    EXPECT_EQ(some->xy->first, all->xy->first);
  }
}

TEST(Reading, WithoutATargetCielabButNoDifferenceAndReferenceIsBoth) {
  const Xyz d65{95.047, 100.0, 108.883};
  const Raw red = rawOf({41.24564, 21.26729, 1.93339});
  const std::optional<Derived> whiteOnly = deriveQuantities(red.v, d65, std::nullopt);
  ASSERT_TRUE(whiteOnly && whiteOnly->lab);
  EXPECT_NEAR(whiteOnly->lab->L, 53.24, 0.01);
  EXPECT_FALSE(whiteOnly->deltaE2000);
  EXPECT_FALSE(whiteOnly->target);
  // The white alone is the white and the target at once, as --reference.
  const std::optional<Derived> reference = deriveQuantities(red.v, d65);
  ASSERT_TRUE(reference && reference->deltaE2000 && reference->target);
  EXPECT_EQ(*reference->deltaE2000, *deriveQuantities(red.v, d65, d65)->deltaE2000);
  EXPECT_EQ(reference->target->X, d65.X);
}

TEST(Reading, SampleBrighterThanTheWhiteIsShownAndSaidToBe) {
  const Xyz d65{95.047, 100.0, 108.883};
  for (const double scale : {0.5, 1.0, 1.2, 3.0}) {
    const Raw raw = rawOf({d65.X * scale, d65.Y * scale, d65.Z * scale});
    const std::optional<Derived> d = deriveQuantities(raw.v, d65, d65);
    ASSERT_TRUE(d && d->lab && d->deltaE2000) << scale;
    EXPECT_EQ(d->brighterThanWhite, scale > 1.0) << scale;
    EXPECT_EQ(d->lab->L > 100.0 + 1e-9, scale > 1.0) << scale;
  }
}

TEST(Reading, ANegativeXYOrZHasNoChromaticityHoweverNearBlack) {
  struct Case {
    const char* name;
    int32_t raw[3];
    bool physical;
  };
  const Case cases[] = {
      // Near black with noise: 10/(10 + 43 - 4) would be x 0.204, y 0.878,
      // beyond the spectral locus.
      {"Z a little below zero", {10, 43, -4}, false},        {"X below zero", {-1, 5, 3}, false},
      {"Y below zero", {1000, -3000, 1000}, false},          {"all below zero", {-10, -43, -4}, false},
      {"the same near black, all above", {10, 43, 4}, true}, {"a zero beside positives", {0, 43, 4}, true},
  };
  for (const Case& c : cases) {
    const std::optional<Derived> d = deriveQuantities(c.raw, std::nullopt);
    ASSERT_TRUE(d) << c.name;
    EXPECT_EQ(nonPhysical(*d), !c.physical) << c.name;
    EXPECT_EQ(d->xy.has_value(), c.physical) << c.name;
    EXPECT_EQ(d->uvPrime.has_value(), c.physical) << c.name;
    if (!c.physical) {
      ASSERT_TRUE(d->cct) << c.name;
      EXPECT_EQ(d->cct->status, CctStatus::NoChromaticity) << c.name;
      continue;
    }
    const double sum = c.raw[0] + c.raw[1] + c.raw[2];
    EXPECT_NEAR(d->xy->first, c.raw[0] / sum, 1e-12) << c.name;
    EXPECT_NEAR(d->xy->second, c.raw[1] / sum, 1e-12) << c.name;
    const auto uv = zel::testing::uvPrime({1.0 * c.raw[0], 1.0 * c.raw[1], 1.0 * c.raw[2]});
    EXPECT_NEAR(d->uvPrime->first, uv[0], 1e-12) << c.name;
    EXPECT_NEAR(d->uvPrime->second, uv[1], 1e-12) << c.name;
  }
}

TEST(Reading, TheStatisticsOfChromaticityLeaveOutReadingsThatAreNotPhysical) {
  SeriesStatistics statistics;
  const int32_t d65[3] = {95047, 100000, 108883};
  const int32_t negative[3] = {10, 43, -4};
  const int32_t grey[3] = {47524, 50000, 54442};
  for (const auto* raw : {&d65, &negative, &grey})
    statistics.add(xyzReading("2026-01-02T03:04:05.006Z", 0.0, *raw, std::nullopt));
  const double sum = 95047.0 + 100000.0 + 108883.0;
  const double greySum = 47524.0 + 50000.0 + 54442.0;
  EXPECT_EQ(statistics.of(SeriesQuantity::ChromaticityX).count(), 2);
  EXPECT_NEAR(statistics.of(SeriesQuantity::ChromaticityX).mean(), (95047.0 / sum + 47524.0 / greySum) / 2, 1e-12);
  EXPECT_NEAR(statistics.of(SeriesQuantity::ChromaticityY).mean(), (100000.0 / sum + 50000.0 / greySum) / 2, 1e-12);
  // Y is a luminance whatever the chromaticity: all three count.
  EXPECT_EQ(statistics.of(SeriesQuantity::Y).count(), 3);
}

// The labels of the statistics' rows, in their order.
std::vector<std::string> rowLabels(const std::string& table) {
  std::istringstream lines(table);
  std::string line;
  std::vector<std::string> labels;
  std::getline(lines, line);  // "statistics: ..."
  std::getline(lines, line);  // mean, sd, min, max
  while (std::getline(lines, line)) labels.push_back(line.substr(2, line.find("  ", 2) - 2));
  return labels;
}

// Ambient readings have a level and nothing else: no X, Y, Z rows of the
// zeros an ambient reading carries where X, Y, Z would be.
TEST(Reading, TheStatisticsOfAmbientReadingsAreOfTheLevelAlone) {
  SeriesStatistics statistics;
  const uint16_t levels[] = {1234, 1240, 0};
  for (const uint16_t level : levels) statistics.add(ambientReading("2026-01-02T03:04:05.006Z", 0.0, level));
  statistics.add(failedReading("2026-01-02T03:04:06.006Z", 1.0, Failure{"ambient", 0x10001, 0}));
  const std::string table = statistics.table();
  EXPECT_EQ(rowLabels(table), std::vector<std::string>{"ambient"}) << table;
  EXPECT_NE(table.find("  ambient           824.7        714.2          0.0       1240.0\n"), std::string::npos)
      << table;
  for (const SeriesQuantity q : {SeriesQuantity::X, SeriesQuantity::Y, SeriesQuantity::Z})
    EXPECT_EQ(statistics.of(q).count(), 0) << table;
}

// The statistics count a CCT for the readings whose block shows one, and no
// other: none for a colour off the Planckian locus, outside the range, not
// physical or without light.
TEST(Reading, TheStatisticsHaveACctForTheReadingsWhoseBlockShowsOne) {
  const Xyz colours[] = {
      {95.047, 100.0, 108.883},  // D65
      {61.5, 100.5, 42.5},       // a yellowish green far off the locus
      {101.0, 100.0, 60.0},      // a warm white
      {41.246, 21.267, 1.933},   // sRGB red
      {0.0, 0.0, 0.0},           // no light
  };
  SeriesStatistics statistics;
  // Not physical: Z below zero.
  statistics.add(xyzReading("2026-01-02T03:04:05.006Z", 0.0, {10, 43, -4}, std::nullopt));
  std::vector<double> shown;
  int offLocus = 0;
  for (const Xyz& colour : colours) {
    const Raw raw = rawOf(colour);
    const Reading reading = xyzReading("2026-01-02T03:04:05.006Z", 0.0, raw.v, std::nullopt);
    statistics.add(reading);
    const std::string block = readingBlock(reading, std::nullopt);
    const size_t at = block.find("CCT             ");
    ASSERT_NE(at, std::string::npos) << block;
    const std::string cct = block.substr(at + 16, block.find('\n', at) - at - 16);
    if (cct.find(" K   Duv ") != std::string::npos) shown.push_back(std::stod(cct));
    if (cct.find("from the Planckian locus") != std::string::npos) ++offLocus;
  }
  ASSERT_EQ(offLocus, 1);
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(statistics.of(SeriesQuantity::Cct).count(), 2);
  EXPECT_EQ(statistics.of(SeriesQuantity::Duv).count(), 2);
  // The blocks show whole kelvins.
  EXPECT_NEAR(statistics.of(SeriesQuantity::Cct).mean(), (shown[0] + shown[1]) / 2, 0.5);
  EXPECT_NE(statistics.table().find("(2 of 6 readings)"), std::string::npos) << statistics.table();
}

}  // namespace
}  // namespace zel::tools
