// The emulated display against colours computed here from the primaries, the
// white and the tone curve of profiles that the test makes, not through
// LittleCMS: the display's own white (D65 for an sRGB-like display), its
// black, its curves, the error matrix, and the refusals.
#include "emulator/display/emulated_display.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "tests/display/profile_file.h"
#include "tests/support/colour.h"

namespace zel::emulator {
namespace {

using Vec = zel::testing::Vec3;
using Mat = zel::testing::Mat3;
using zel::testing::kSrgbPrimaries;
using zel::testing::Primaries;
using zel::testing::ProfileFile;
using zel::testing::rgbToXyz;
using zel::testing::times;
using zel::testing::xyzOfXy;

constexpr Primaries kSrgbLike = kSrgbPrimaries;
// A wide-gamut display with a warmer white.
constexpr Primaries kWide{0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3457, 0.3585};

// What the test's display gives off.
Vec expected(const Primaries& p, double gamma, const Vec& rgb, double white) {
  return zel::testing::gammaShown(p, gamma, rgb, white);
}

std::unique_ptr<EmulatedDisplay> openOrFail(const DisplayConfig& config) {
  std::string error;
  std::unique_ptr<EmulatedDisplay> display = EmulatedDisplay::open(config, error);
  EXPECT_NE(display, nullptr) << error;
  return display;
}

void expectNear(const Vec& got, const Vec& want, double tolerance, const std::string& what) {
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[i], want[i], tolerance) << what << " component " << i;
}

// A version 2 profile keeps a pure power curve's exponent in 8.8 fixed
// point, cut (2.2 is stored as 563/256); version 4 keeps it in 15.16.
double storedGamma(double gamma, double version) { return version < 4.0 ? std::floor(gamma * 256.0) / 256.0 : gamma; }

TEST(EmulatedDisplay, GivesOffTheProfilesOwnColoursAtTheSetWhite) {
  struct Case {
    const char* name;
    Primaries primaries;
    double gamma;
    double version;
    double white;
  };
  const Case cases[] = {
      {"sRGB-like, version 4", kSrgbLike, 2.2, 4.3, 120.0},
      {"sRGB-like, version 2", kSrgbLike, 2.2, 2.1, 80.0},
      {"wide gamut, warm white, version 4", kWide, 2.4, 4.3, 250.0},
      {"wide gamut, warm white, version 2", kWide, 1.8, 2.1, 100.0},
  };
  const Vec patches[] = {{1, 1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.5, 0.5, 0.5}, {0.25, 0.75, 0.1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileFile file(c.primaries, c.gamma, c.version);
    ASSERT_TRUE(file.saved());
    const auto display = openOrFail({file.path(), c.white, std::nullopt});
    ASSERT_NE(display, nullptr);
    for (const Vec& rgb : patches) {
      // A profile stores its colorants in 15.16 fixed point, 1.5e-5 of the
      // white apart: a few of those are the most the two may differ by.
      expectNear(display->shown(rgb), expected(c.primaries, storedGamma(c.gamma, c.version), rgb, c.white),
                 1e-4 * c.white, std::to_string(rgb[0]) + "," + std::to_string(rgb[1]) + "," + std::to_string(rgb[2]));
    }
    // The white is the display's, not the connection space's D50.
    const Vec white = display->shown({1, 1, 1});
    EXPECT_NEAR(white[0] / white[1], c.primaries.wx / c.primaries.wy, 2e-4);
  }
}

TEST(EmulatedDisplay, BuiltInSrgbWhiteIsD65) {
  const auto display = openOrFail({"srgb", 120.0, std::nullopt});
  ASSERT_NE(display, nullptr);
  // sRGB's white is D65 as x, y 0.3127, 0.3290.
  const Vec d65 = xyzOfXy(0.3127, 0.3290);
  expectNear(display->shown({1, 1, 1}), {d65[0] * 120.0, 120.0, d65[2] * 120.0}, 1e-4 * 120.0, "white");
  const Vec black = display->shown({0, 0, 0});
  expectNear(black, {0, 0, 0}, 1e-9, "black");
  // The sRGB curve (a line near black, then a power), not a pure power.
  for (const Vec& rgb : {Vec{0.5, 0.5, 0.5}, Vec{0.02, 0.02, 0.02}, Vec{1, 0, 0}, Vec{0.2, 0.6, 0.9}}) {
    expectNear(display->shown(rgb), zel::testing::srgbShown(rgb, 120.0), 1e-4 * 120.0, "sRGB");
  }
}

TEST(EmulatedDisplay, ReadsThroughTheErrorMatrix) {
  const Mat error{1.02, 0.01, -0.03, 0.0, 0.98, 0.02, 0.01, -0.02, 1.05};
  const auto plain = openOrFail({"srgb", 100.0, std::nullopt});
  const auto off = openOrFail({"srgb", 100.0, error});
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(off, nullptr);
  for (const Vec& rgb : {Vec{1, 1, 1}, Vec{0.2, 0.7, 0.4}}) {
    expectNear(off->shown(rgb), times(error, plain->shown(rgb)), 1e-12, "through the error");
  }
}

TEST(EmulatedDisplay, RefusesWhatIsNoRgbDisplayOrNoWhite) {
  char name[] = "/tmp/zel-display-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(write(fd, "not a profile", 13), 13);
  close(fd);
  const std::string junk = name;
  // A grey profile is a profile, but not of an RGB display.
  char greyName[] = "/tmp/zel-display-XXXXXX";
  const int greyFd = mkstemp(greyName);
  ASSERT_GE(greyFd, 0);
  close(greyFd);
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
  cmsHPROFILE grey = cmsCreateGrayProfile(cmsD50_xyY(), curve);
  ASSERT_TRUE(cmsSaveProfileToFile(grey, greyName));
  cmsCloseProfile(grey);
  cmsFreeToneCurve(curve);

  struct Case {
    DisplayConfig config;
    const char* said;
  };
  const Case cases[] = {
      {{"/nonexistent/display.icc", 120.0, std::nullopt}, "cannot read the display profile"},
      {{junk, 120.0, std::nullopt}, "cannot read the display profile"},
      {{greyName, 120.0, std::nullopt}, "is not an RGB display profile"},
      {{"srgb", 0.0, std::nullopt}, "white must be above 0"},
      {{"srgb", -5.0, std::nullopt}, "white must be above 0"},
      {{"srgb", 20000.0, std::nullopt}, "at most 10000"},
      {{"srgb", std::nan(""), std::nullopt}, "white must be above 0"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(EmulatedDisplay::open(c.config, error), nullptr) << c.config.profile;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.config.profile << ": " << error;
  }
  std::remove(name);
  std::remove(greyName);
}

}  // namespace
}  // namespace zel::emulator
