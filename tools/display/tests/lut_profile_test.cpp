// The lookup-table profile: on a display whose channels do not add (each
// dimmed by a share of the others' light), made here as a LittleCMS
// profile of its own and shown through the emulator, it follows colours
// the chart does not hold where the matrix profile cannot; on a display
// whose channels add it is no worse; LittleCMS reads its tables in both
// ICC versions, and B2A0 undoes A2B0.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "emulator/display/emulated_display.h"
#include "tests/display/crosstalk_profile.h"
#include "tests/support/colour.h"
#include "tools/display/chart/chart_generator.h"
#include "tools/display/profile/display_profile.h"
#include "tools/display/profile/profile_colours.h"
#include "tools/display/tests/emulated_display.h"
#include "tools/display/verify/display_verification.h"

namespace zel::display {
namespace {

using Vec3 = zel::testing::Vec3;
using zel::testing::CrossTalk;
using zel::testing::crossTalkProfile;

// The profile in a file of its own for the emulator, removed with it.
class ProfileFile {
 public:
  explicit ProfileFile(const std::vector<std::uint8_t>& bytes)
      : path_((std::filesystem::temp_directory_path() /
               ("zel-crosstalk-" + std::to_string(std::random_device{}()) + ".icc"))
                  .string()) {
    std::ofstream(path_, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  ~ProfileFile() { std::filesystem::remove(path_); }
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

constexpr double kWhite = 120.0;  // cd/m², the emulated display's

std::unique_ptr<emulator::EmulatedDisplay> emulate(const ProfileFile& file) {
  std::string error;
  auto display = emulator::EmulatedDisplay::open({file.path(), kWhite, std::nullopt, std::nullopt}, error);
  EXPECT_NE(display, nullptr) << error;
  return display;
}

Measurement measuredThrough(const emulator::EmulatedDisplay& display, const std::vector<ChartPatch>& patches) {
  Measurement measurement;
  measurement.instrument = "emulated";
  for (const auto& patch : patches) {
    const auto xyz = display.shown({patch.rgb.r / 100.0, patch.rgb.g / 100.0, patch.rgb.b / 100.0});
    measurement.patches.push_back({patch.id, patch.rgb, {xyz[0], xyz[1], xyz[2]}});
  }
  return measurement;
}

std::vector<ChartPatch> chartOf(int patches) {
  ChartRecipe recipe;
  recipe.patches = patches;
  const auto chart = makeChart(recipe);
  EXPECT_TRUE(chart) << chart.error;
  return chart ? chart->patches : std::vector<ChartPatch>{};
}

// `count` colours (steps of 0.1 %) that `chart` does not hold, from a seed.
std::vector<ChartPatch> offTheChart(const std::vector<ChartPatch>& chart, int count, std::uint64_t seed) {
  std::set<std::tuple<double, double, double>> held;
  for (const auto& p : chart) held.insert({p.rgb.r, p.rgb.g, p.rgb.b});
  std::mt19937_64 engine(seed);
  std::uniform_int_distribution<int> tenths(0, 1000);
  std::vector<ChartPatch> colours;
  while (static_cast<int>(colours.size()) < count) {
    const Rgb rgb{tenths(engine) / 10.0, tenths(engine) / 10.0, tenths(engine) / 10.0};
    if (held.count({rgb.r, rgb.g, rgb.b}) == 0) colours.push_back({std::to_string(colours.size() + 1), rgb});
  }
  return colours;
}

struct Figures {
  double average = 0.0;
  double maximum = 0.0;
  double fit = 0.0;  // the profile's own report of its average on the chart
};

// CIEDE2000 between two profiles' colours through LittleCMS, each relative
// to its own white.
Figures compared(const ProfileColours& truth, const std::vector<std::uint8_t>& made,
                 const std::vector<ChartPatch>& colours) {
  const auto profile = ProfileColours::fromBytes(made);
  EXPECT_TRUE(profile) << profile.error;
  Figures figures;
  if (!profile) return figures;
  for (const auto& colour : colours) {
    const double e =
        colorimetry::deltaE2000(*colorimetry::labOf(truth.expected(colour.rgb), truth.white()),
                                *colorimetry::labOf((*profile)->expected(colour.rgb), (*profile)->white()));
    figures.average += e / static_cast<double>(colours.size());
    figures.maximum = std::max(figures.maximum, e);
  }
  return figures;
}

ProfileText textOf(ProfileType type, int version = 4) {
  ProfileText text{"test display", "none", version};
  text.type = type;
  return text;
}

TEST(LutProfile, TheEmulatorShowsTheCrossTalkDisplay) {
  const CrossTalk model{0.05};
  const ProfileFile file(crossTalkProfile(model));
  const auto display = emulate(file);
  ASSERT_NE(display, nullptr);
  for (const Vec3& rgb :
       {Vec3{1, 1, 1}, Vec3{1, 0, 0}, Vec3{0.5, 0.5, 0.5}, Vec3{0.2, 0.7, 0.4}, Vec3{0.9, 0.1, 0.6}}) {
    const Vec3 truth = model.relative(rgb);
    const auto shown = display->shown(rgb);
    // Within what the profile's 16-bit PCS holds (a primary's negative
    // adapted Z is 0 there).
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(shown[static_cast<size_t>(k)] / kWhite, truth[static_cast<size_t>(k)], 2e-3)
          << rgb[0] << " " << rgb[1] << " " << rgb[2] << " component " << k;
  }
  // Its channels do not add: white is less than red, green and blue.
  const double sum = display->shown({1, 0, 0})[1] + display->shown({0, 1, 0})[1] + display->shown({0, 0, 1})[1];
  EXPECT_GT(sum / display->shown({1, 1, 1})[1], 1.08);
}

// The matrix profile's and the lookup tables' figures against 300 colours
// that a chart of `patches` does not hold, for a display measured through
// the emulator.
std::array<Figures, 2> figuresOf(const CrossTalk& model, int patches, double noisePercent = 0.0) {
  const std::vector<std::uint8_t> truthBytes = crossTalkProfile(model);
  const ProfileFile file(truthBytes);
  const auto display = emulate(file);
  const auto truth = ProfileColours::fromBytes(truthBytes);
  EXPECT_TRUE(truth) << truth.error;
  std::array<Figures, 2> figures{};
  if (display == nullptr || !truth) return figures;
  const std::vector<ChartPatch> chart = chartOf(patches);
  Measurement measurement = measuredThrough(*display, chart);
  // An instrument whose X, Y and Z each vary by noisePercent (one standard
  // deviation).
  std::mt19937_64 engine(3);
  std::normal_distribution<double> noise(0.0, noisePercent / 100.0);
  if (noisePercent > 0.0)
    for (auto& patch : measurement.patches)
      for (double* v : {&patch.xyz.X, &patch.xyz.Y, &patch.xyz.Z}) *v *= 1.0 + noise(engine);
  const std::vector<ChartPatch> colours = offTheChart(chart, 300, 7);
  const ProfileType types[2] = {ProfileType::Matrix, ProfileType::Lut};
  for (int i = 0; i < 2; ++i) {
    const auto profile = makeDisplayProfile(measurement, textOf(types[i]));
    EXPECT_TRUE(profile) << profile.error;
    if (!profile) continue;
    figures[static_cast<size_t>(i)] = compared(**truth, profile->icc, colours);
    figures[static_cast<size_t>(i)].fit = profile->fit.averageDeltaE;
    std::printf(
        "dimming %.0f %%, noise %.1f %%, %d patches, %s: fit %.3f / %.3f; off the chart average %.3f, maximum %.3f\n",
        100 * model.share, noisePercent, patches, i == 0 ? "matrix" : "lut", profile->fit.averageDeltaE,
        profile->fit.maximumDeltaE, figures[static_cast<size_t>(i)].average, figures[static_cast<size_t>(i)].maximum);
  }
  return figures;
}

// A 400-patch chart of a display dimming each channel by 5 % of the
// others' light: the matrix profile misses by about 1 on average, the
// lookup tables by a fraction.
TEST(LutProfile, FollowsADisplayWhoseChannelsDoNotAdd) {
  const auto [matrix, lut] = figuresOf(CrossTalk{0.05}, 400);
  EXPECT_GT(matrix.average, 0.6);
  EXPECT_LE(lut.average, 0.3);
  EXPECT_LE(lut.maximum, 1.5);
  // The fit each reports is through its own tables.
  EXPECT_GT(matrix.fit, 0.6);
  EXPECT_LE(lut.fit, 0.2);
}

// A chart larger than the spline takes point by point: its patches
// gathered into groups of neighbours, as near.
TEST(LutProfile, AChartOfAThousandPatchesIsGatheredAndAsNear) {
  const auto [matrix, lut] = figuresOf(CrossTalk{0.05}, 1000);
  EXPECT_LE(lut.average, 0.3);
  EXPECT_LE(lut.maximum, 1.5);
}

// The same display without the dimming: the lookup tables add nothing
// much, and take nothing away, on the default chart and on a large one;
// and read with noise (0.5 % in each of X, Y and Z) they average it out
// over a large chart as the matrix does, rather than reproduce it.
TEST(LutProfile, IsNoWorseThanTheMatrixOnADisplayWhoseChannelsAdd) {
  struct Case {
    int patches;
    double noisePercent;
  };
  for (const Case& c : {Case{64, 0.0}, Case{400, 0.0}, Case{400, 0.5}}) {
    const auto [matrix, lut] = figuresOf(CrossTalk{0.0}, c.patches, c.noisePercent);
    EXPECT_LE(lut.average, matrix.average + 0.05) << c.patches << " " << c.noisePercent;
    EXPECT_LE(lut.maximum, matrix.maximum + 0.3) << c.patches << " " << c.noisePercent;
  }
}

// With noise, on the dimming display: single readings that vary show
// where few patches are (a maximum near 3 on this chart), but the tables
// stay far nearer the display than the matrix can come.
TEST(LutProfile, FollowsADisplayWhoseChannelsDoNotAddThroughNoisyReadings) {
  const auto [matrix, lut] = figuresOf(CrossTalk{0.05}, 400, 0.5);
  EXPECT_LE(lut.average, 0.4);
  EXPECT_LT(lut.average, matrix.average / 2);
  EXPECT_LT(lut.maximum, matrix.maximum / 1.5);
}

// The type of each tag in a profile's tag table, by the tag's signature.
std::map<std::string, std::string> tagTypes(const std::vector<std::uint8_t>& icc) {
  const auto word = [&](std::size_t at) {
    return static_cast<std::uint32_t>(icc.at(at)) << 24 | static_cast<std::uint32_t>(icc.at(at + 1)) << 16 |
           static_cast<std::uint32_t>(icc.at(at + 2)) << 8 | icc.at(at + 3);
  };
  const auto text = [&](std::size_t at) {
    return std::string(icc.begin() + static_cast<long>(at), icc.begin() + static_cast<long>(at + 4));
  };
  std::map<std::string, std::string> types;
  for (std::uint32_t i = 0; i < word(128); ++i) types[text(132 + 12 * i)] = text(word(136 + 12 * i));
  return types;
}

// Colours through B2A0 and back through A2B0 (LittleCMS's transforms both
// ways, relative colorimetric): the largest CIEDE2000 between a colour of
// A2B0 and what its RGB from B2A0 shows, over a grid of RGB (the largest
// at the gamut's surface in the shadows, where one channel is 0).
double roundTripError(const std::vector<std::uint8_t>& icc) {
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  cmsHPROFILE xyz = cmsCreateXYZProfile();
  cmsHTRANSFORM forward =
      cmsCreateTransform(profile, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  cmsHTRANSFORM back =
      cmsCreateTransform(xyz, TYPE_XYZ_DBL, profile, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOOPTIMIZE);
  double worst = 100.0;
  if (forward != nullptr && back != nullptr) {
    worst = 0.0;
    const double white[3] = {1, 1, 1};
    cmsCIEXYZ whitePcs{};
    cmsDoTransform(forward, white, &whitePcs, 1);
    const colorimetry::Xyz whiteXyz{whitePcs.X, whitePcs.Y, whitePcs.Z};
    for (int r = 0; r <= 10; ++r)
      for (int g = 0; g <= 10; ++g)
        for (int b = 0; b <= 10; ++b) {
          const double rgb[3] = {r / 10.0, g / 10.0, b / 10.0};
          cmsCIEXYZ pcs{}, again{};
          double inverted[3] = {0, 0, 0};
          cmsDoTransform(forward, rgb, &pcs, 1);
          cmsDoTransform(back, &pcs, inverted, 1);
          cmsDoTransform(forward, inverted, &again, 1);
          worst = std::max(worst, colorimetry::deltaE2000(*colorimetry::labOf({pcs.X, pcs.Y, pcs.Z}, whiteXyz),
                                                          *colorimetry::labOf({again.X, again.Y, again.Z}, whiteXyz)));
        }
  }
  if (forward != nullptr) cmsDeleteTransform(forward);
  if (back != nullptr) cmsDeleteTransform(back);
  cmsCloseProfile(xyz);
  if (profile != nullptr) cmsCloseProfile(profile);
  return worst;
}

// The white, red, green and blue that the matrix needs, the white read
// twice: four colours, which say nothing a matrix does not; refused for
// lut with the count, made for matrix.
TEST(LutProfile, AChartOfFewerThanFiveColoursIsRefused) {
  const testing::EmulatedDisplay display = testing::wideDisplay();
  const Measurement measurement = testing::measure(
      display,
      {{"1", {100, 100, 100}}, {"2", {100, 0, 0}}, {"3", {0, 100, 0}}, {"4", {0, 0, 100}}, {"5", {100, 100, 100}}});
  const auto lut = makeDisplayProfile(measurement, textOf(ProfileType::Lut));
  ASSERT_FALSE(lut);
  EXPECT_EQ(lut.error, "a lut profile needs a chart of 5 or more colours (this one has 4)");
  EXPECT_TRUE(makeDisplayProfile(measurement, textOf(ProfileType::Matrix)));
}

// verify reads a profile's colours through LittleCMS, and so through
// A2B0 where there is one: a second measurement of the dimming display, of
// colours the profiles' chart did not hold, verifies far better against
// the lookup tables than against the matrix.
TEST(LutProfile, VerifyGoesThroughTheTables) {
  const ProfileFile file(crossTalkProfile(CrossTalk{0.05}));
  const auto display = emulate(file);
  ASSERT_NE(display, nullptr);
  const std::vector<ChartPatch> chart = chartOf(400);
  std::vector<ChartPatch> others = offTheChart(chart, 200, 13);
  others.push_back({"white", {100, 100, 100}});
  const Measurement again = measuredThrough(*display, others);
  double averages[2] = {0, 0};
  const ProfileType types[2] = {ProfileType::Matrix, ProfileType::Lut};
  for (int i = 0; i < 2; ++i) {
    const auto profile = makeDisplayProfile(measuredThrough(*display, chart), textOf(types[i]));
    ASSERT_TRUE(profile) << profile.error;
    const auto colours = ProfileColours::fromBytes(profile->icc);
    ASSERT_TRUE(colours) << colours.error;
    const auto verification = verifyDisplay(again, **colours);
    ASSERT_TRUE(verification) << verification.error;
    averages[i] = verification->averageDeltaE;
    std::printf("verify against %s: average %.3f, maximum %.3f\n", i == 0 ? "matrix" : "lut",
                verification->averageDeltaE, verification->maximumDeltaE);
  }
  EXPECT_LT(averages[1], averages[0] / 3);
}

// What each profile type writes, in each ICC version: the matrix and its
// curves always (readers without tables use them), the tables only for
// lut, as lutAtoB/lutBtoA in version 4 and lut16 in version 2; B2A0 takes
// A2B0's colours back to their RGB.
TEST(LutProfile, WritesTablesThatLittleCmsReadsInBothVersions) {
  const ProfileFile file(crossTalkProfile(CrossTalk{0.05}));
  const auto display = emulate(file);
  ASSERT_NE(display, nullptr);
  const Measurement measurement = measuredThrough(*display, chartOf(400));
  struct Case {
    ProfileType type;
    int version;
    const char* forwardType;  // nullptr: no A2B0 nor B2A0
    const char* inverseType;
  };
  for (const Case& c : {Case{ProfileType::Matrix, 4, nullptr, nullptr}, Case{ProfileType::Matrix, 2, nullptr, nullptr},
                        Case{ProfileType::Lut, 4, "mAB ", "mBA "}, Case{ProfileType::Lut, 2, "mft2", "mft2"}}) {
    const auto profile = makeDisplayProfile(measurement, textOf(c.type, c.version));
    ASSERT_TRUE(profile) << profile.error;
    const auto types = tagTypes(profile->icc);
    const std::string what =
        std::string(c.type == ProfileType::Lut ? "lut" : "matrix") + " v" + std::to_string(c.version);
    EXPECT_EQ(profile->icc.at(8), c.version) << what;
    for (const char* tag : {"rXYZ", "gXYZ", "bXYZ", "rTRC", "gTRC", "bTRC", "wtpt", "desc"})
      EXPECT_EQ(types.count(tag), 1u) << what << " " << tag;
    if (c.forwardType == nullptr) {
      EXPECT_EQ(types.count("A2B0") + types.count("B2A0"), 0u) << what;
      continue;
    }
    EXPECT_EQ(types.count("A2B0") ? types.at("A2B0") : "none", c.forwardType) << what;
    EXPECT_EQ(types.count("B2A0") ? types.at("B2A0") : "none", c.inverseType) << what;
    const double error = roundTripError(profile->icc);
    std::printf("%s: A2B0, B2A0, A2B0 again within Delta E 2000 %.3f\n", what.c_str(), error);
    EXPECT_LE(error, 0.8) << what;
  }
}

// temporary experiment, not committed
}  // namespace
}  // namespace zel::display
