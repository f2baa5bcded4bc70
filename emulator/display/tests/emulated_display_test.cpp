// The emulated display against colours computed here from the primaries, the
// white and the tone curve of profiles that the test makes, not through
// LittleCMS: the display's own white (D65 for an sRGB-like display), its
// black, its curves, the error matrix, and the refusals.
#include "emulator/display/emulated_display.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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
    const auto display = openOrFail({file.path(), c.white, std::nullopt, std::nullopt});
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

// Without a luminance of its own the display's white is the profile's
// luminance tag (as a profile made from a measurement carries it), and 120
// where there is none or it is unusable.
TEST(EmulatedDisplay, TheWhitesLuminanceIsTheProfilesTagUnlessOneIsGiven) {
  struct Case {
    const char* name;
    double tag;  // 0: none
    std::optional<double> given;
    double expected;
  };
  const Case cases[] = {
      {"tag 180, none given", 180.0, std::nullopt, 180.0},
      {"tag 180, 100 given", 180.0, 100.0, 100.0},
      {"no tag, none given", 0.0, std::nullopt, 120.0},
      {"tag past any display's, none given", 1e308, std::nullopt, 120.0},
      {"negative tag, none given", -50.0, std::nullopt, 120.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ProfileFile file(kWide, 2.2, 4.3, c.tag);
    ASSERT_TRUE(file.saved());
    const auto display = openOrFail({file.path(), c.given, std::nullopt, std::nullopt});
    ASSERT_NE(display, nullptr);
    // The colorants in 15.16 fixed point: the white within 1e-4 of itself.
    EXPECT_NEAR(display->shown({1, 1, 1})[1], c.expected, 1e-4 * c.expected);
    EXPECT_NEAR(*display->config().whiteLuminance, c.expected, 1e-9);
  }
  const auto builtIn = openOrFail({"srgb", std::nullopt, std::nullopt, std::nullopt});
  ASSERT_NE(builtIn, nullptr);
  EXPECT_NEAR(builtIn->shown({1, 1, 1})[1], 120.0, 1e-4 * 120.0);
}

// The graphics card's curves sit between what is shown and the display: a
// colour through them gives off what the display gives off for the
// curves' values, interpolated between their entries.
TEST(EmulatedDisplay, ACalibrationsCurvesComeBeforeTheDisplay) {
  ProfileFile file(kWide, 2.2, 4.3);
  ASSERT_TRUE(file.saved());
  const auto plain = openOrFail({file.path(), 100.0, std::nullopt, std::nullopt});
  std::array<std::vector<double>, 3> curves;
  for (int i = 0; i < 256; ++i) {
    curves[0].push_back(0.5 * i / 255.0);
    curves[1].push_back(std::pow(i / 255.0, 1.2));
    curves[2].push_back(i / 255.0);
  }
  const auto calibrated = openOrFail({file.path(), 100.0, std::nullopt, curves});
  ASSERT_NE(plain, nullptr);
  ASSERT_NE(calibrated, nullptr);
  for (const Vec& rgb : {Vec{1, 1, 1}, Vec{0.5, 0.5, 0.5}, Vec{0.2, 0.9, 0.4}}) {
    const Vec through{0.5 * rgb[0], std::pow(rgb[1], 1.2), rgb[2]};
    // Entries at i / 255: 0.5 and 0.2 lie between two of them, 1.2's power
    // is interpolated there.
    expectNear(calibrated->shown(rgb), plain->shown(through), 2e-3 * 100.0, "through the curves");
  }
  // Two entries: a straight line from 0 to 0.8.
  const std::array<std::vector<double>, 3> line{{{0.0, 0.8}, {0.0, 0.8}, {0.0, 0.8}}};
  const auto dimmed = openOrFail({file.path(), 100.0, std::nullopt, line});
  ASSERT_NE(dimmed, nullptr);
  expectNear(dimmed->shown({0.5, 0.5, 0.5}), plain->shown({0.4, 0.4, 0.4}), 1e-9, "between two entries");
}

TEST(EmulatedDisplay, ACalibrationIsReadFromACalFileOrAProfilesVcgt) {
  char name[] = "/tmp/zel-cal-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  const std::string cal =
      "CAL    \n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
      "NUMBER_OF_SETS 3\nBEGIN_DATA\n0 0 0 0\n0.5 0.4 0.45 0.5\n1 0.9 0.95 1\nEND_DATA\n";
  ASSERT_EQ(write(fd, cal.data(), cal.size()), static_cast<ssize_t>(cal.size()));
  close(fd);
  std::string error;
  const auto read = readDisplayCalibration(name, error);
  ASSERT_TRUE(read) << error;
  EXPECT_EQ((*read)[0], (std::vector<double>{0, 0.4, 0.9}));
  EXPECT_EQ((*read)[1], (std::vector<double>{0, 0.45, 0.95}));
  std::remove(name);

  // A profile with a vcgt tag of a gamma 1.1 on every channel.
  ProfileFile profile(kWide, 2.2, 4.3);
  ASSERT_TRUE(profile.saved());
  cmsHPROFILE opened = cmsOpenProfileFromFile(profile.path().c_str(), "r");
  ASSERT_NE(opened, nullptr);
  cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.1);
  cmsToneCurve* three[3] = {curve, curve, curve};
  ASSERT_TRUE(cmsWriteTag(opened, cmsSigVcgtTag, three));
  char withVcgt[] = "/tmp/zel-vcgt-XXXXXX";
  const int vfd = mkstemp(withVcgt);
  ASSERT_GE(vfd, 0);
  close(vfd);
  ASSERT_TRUE(cmsSaveProfileToFile(opened, withVcgt));
  cmsCloseProfile(opened);
  cmsFreeToneCurve(curve);
  const auto fromProfile = readDisplayCalibration(withVcgt, error);
  std::remove(withVcgt);
  ASSERT_TRUE(fromProfile) << error;
  ASSERT_EQ((*fromProfile)[2].size(), 256u);
  EXPECT_NEAR((*fromProfile)[2][128], std::pow(128 / 255.0, 1.1), 1e-4);

  // Neither: a profile without vcgt, and text that is no calibration.
  EXPECT_FALSE(readDisplayCalibration(profile.path(), error));
  EXPECT_NE(error.find("without a vcgt tag"), std::string::npos) << error;
  EXPECT_FALSE(readDisplayCalibration("/nonexistent.cal", error));
}

// A version 2 profile of the old kind: no 'chad', its media white the
// display's own (D65), its colorants adapted to D50 by Bradford. The
// display undoes Bradford from that white: its white reads D65 and its
// primaries read sRGB's.
TEST(EmulatedDisplay, AProfileWithoutChadIsUndoneFromItsMediaWhite) {
  ProfileFile file(kSrgbLike, 2.2, 4.3);
  ASSERT_TRUE(file.saved());
  cmsHPROFILE profile = cmsOpenProfileFromFile(file.path().c_str(), "r");
  ASSERT_NE(profile, nullptr);
  ASSERT_TRUE(cmsWriteTag(profile, cmsSigChromaticAdaptationTag, nullptr));
  const Vec d65 = xyzOfXy(kSrgbLike.wx, kSrgbLike.wy);
  const cmsCIEXYZ white{d65[0], d65[1], d65[2]};
  ASSERT_TRUE(cmsWriteTag(profile, cmsSigMediaWhitePointTag, &white));
  cmsSetProfileVersion(profile, 2.1);
  char name[] = "/tmp/zel-v2-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_TRUE(cmsSaveProfileToFile(profile, name));
  cmsCloseProfile(profile);
  const auto display = openOrFail({name, 100.0, std::nullopt, std::nullopt});
  std::remove(name);
  ASSERT_NE(display, nullptr);
  const auto xy = [](const Vec& c) {
    const double sum = c[0] + c[1] + c[2];
    return std::array<double, 2>{c[0] / sum, c[1] / sum};
  };
  const auto whiteXy = xy(display->shown({1, 1, 1}));
  EXPECT_NEAR(whiteXy[0], kSrgbLike.wx, 3e-4);
  EXPECT_NEAR(whiteXy[1], kSrgbLike.wy, 3e-4);
  const double primaries[3][2] = {
      {kSrgbLike.rx, kSrgbLike.ry}, {kSrgbLike.gx, kSrgbLike.gy}, {kSrgbLike.bx, kSrgbLike.by}};
  for (int c = 0; c < 3; ++c) {
    Vec rgb{0, 0, 0};
    rgb[static_cast<std::size_t>(c)] = 1.0;
    const auto p = xy(display->shown(rgb));
    EXPECT_NEAR(p[0], primaries[c][0], 1e-3) << c;
    EXPECT_NEAR(p[1], primaries[c][1], 1e-3) << c;
  }
}

TEST(EmulatedDisplay, BuiltInSrgbWhiteIsD65) {
  const auto display = openOrFail({"srgb", 120.0, std::nullopt, std::nullopt});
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
  const auto plain = openOrFail({"srgb", 100.0, std::nullopt, std::nullopt});
  const auto off = openOrFail({"srgb", 100.0, error, std::nullopt});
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
      {{"/nonexistent/display.icc", 120.0, std::nullopt, std::nullopt}, "cannot read the display profile"},
      {{junk, 120.0, std::nullopt, std::nullopt}, "cannot read the display profile"},
      {{greyName, 120.0, std::nullopt, std::nullopt}, "is not an RGB display profile"},
      {{"srgb", 0.0, std::nullopt, std::nullopt}, "white must be above 0"},
      {{"srgb", -5.0, std::nullopt, std::nullopt}, "white must be above 0"},
      {{"srgb", 20000.0, std::nullopt, std::nullopt}, "at most 10000"},
      {{"srgb", std::nan(""), std::nullopt, std::nullopt}, "white must be above 0"},
  };
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(EmulatedDisplay::open(c.config, error), nullptr) << c.config.profile;
    EXPECT_NE(error.find(c.said), std::string::npos) << c.config.profile << ": " << error;
  }
  std::remove(name);
  std::remove(greyName);
}

// A profile whose three primaries are zero gives off no light at all: no
// display it could stand for.
TEST(EmulatedDisplay, RefusesAProfileWhosePrimariesAreZero) {
  char name[] = "/tmp/zel-display-XXXXXX";
  const int fd = mkstemp(name);
  ASSERT_GE(fd, 0);
  close(fd);
  cmsHPROFILE dark = cmsCreate_sRGBProfile();
  const cmsCIEXYZ zero{0.0, 0.0, 0.0};
  for (const cmsTagSignature tag : {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag})
    ASSERT_TRUE(cmsWriteTag(dark, tag, &zero));
  ASSERT_TRUE(cmsSaveProfileToFile(dark, name));
  cmsCloseProfile(dark);
  std::string error;
  EXPECT_EQ(EmulatedDisplay::open({name, 120.0, std::nullopt, std::nullopt}, error), nullptr);
  EXPECT_NE(error.find("gives no light at its white"), std::string::npos) << error;
  std::remove(name);
}

}  // namespace
}  // namespace zel::emulator
