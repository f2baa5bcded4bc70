// Profiles and sample names from elsewhere as verify takes them: a profile
// whose adaptation cannot be undone, or a file without end, is refused;
// what is shown on a terminal or written into an SVG stays text.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tools/display/common/utf8_text.h"
#include "tools/display/profile/display_profile.h"
#include "tools/display/profile/profile_colours.h"
#include "tools/display/report/verification_picture.h"
#include "tools/display/tests/emulated_display.h"
#include "tools/display/verify/display_verification.h"
#include "tools/display/verify/verification_report.h"

namespace zel::display::outside_profiles {
namespace {

std::string temporaryPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir != nullptr ? dir : "/tmp") + "/zel_profiles_" + std::to_string(getpid()) + "_" + name;
}

// LittleCMS's sRGB, with its chromatic adaptation replaced by `chad`.
std::vector<std::uint8_t> srgbWithAdaptation(const double (&chad)[9]) {
  cmsHPROFILE profile = cmsCreate_sRGBProfile();
  cmsSetProfileVersion(profile, 4.3);
  cmsWriteTag(profile, cmsSigChromaticAdaptationTag, chad);
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  cmsCloseProfile(profile);
  return bytes;
}

TEST(OutsideProfiles, AProfileWhoseAdaptationIsSingularIsRefused) {
  const double singular[9] = {1, 0, 0, 1, 0, 0, 0, 0, 1};
  const auto refused = ProfileColours::fromBytes(srgbWithAdaptation(singular));
  EXPECT_FALSE(refused);
  EXPECT_NE(refused.error.find("chromatic adaptation (chad) is singular"), std::string::npos) << refused.error;
  // A regular one is undone as before.
  const double bradford[9] = {1.0478, 0.0229, -0.0501, 0.0295, 0.9905, -0.0171, -0.0092, 0.0150, 0.7521};
  const auto regular = ProfileColours::fromBytes(srgbWithAdaptation(bradford));
  EXPECT_TRUE(regular) << regular.error;
}

TEST(OutsideProfiles, ProfilesPastTheCapAreRefused) {
  // A profile that opens, with zeros after it past the cap.
  const double bradford[9] = {1.0478, 0.0229, -0.0501, 0.0295, 0.9905, -0.0171, -0.0092, 0.0150, 0.7521};
  const std::vector<std::uint8_t> bytes = srgbWithAdaptation(bradford);
  const std::string padded = temporaryPath("padded.icc");
  {
    std::ofstream file(padded, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const std::string zeros(1 << 20, '\0');
    for (size_t written = bytes.size(); written <= kLargestProfileBytes; written += zeros.size()) file << zeros;
  }
  const auto fromPadded = ProfileColours::fromFile(padded);
  std::remove(padded.c_str());
  EXPECT_FALSE(fromPadded);
  EXPECT_NE(fromPadded.error.find("larger than 64 MiB"), std::string::npos) << fromPadded.error;

  const std::string endless = temporaryPath("endless.icc");
  ASSERT_EQ(symlink("/dev/zero", endless.c_str()), 0);
  const auto fromEndless = ProfileColours::fromFile(endless);
  std::remove(endless.c_str());
  EXPECT_FALSE(fromEndless);
  EXPECT_NE(fromEndless.error.find("larger than 64 MiB"), std::string::npos) << fromEndless.error;
}

Measurement namedMeasurement(const std::string& name) {
  Measurement measurement = testing::measure(testing::srgbDisplay(120.0), testing::testChart());
  measurement.patches[1].id = name;
  return measurement;
}

TEST(OutsideProfiles, TheReportShowsSampleNamesAsPrintableText) {
  const Measurement measurement = namedMeasurement("\x1b]0;owned\x07");
  const auto srgb = ProfileColours::sRgb();
  const auto verification = verifyDisplay(measurement, **srgb);
  ASSERT_TRUE(verification) << verification.error;
  const std::string report = verificationReport(*verification, verification->patches.size());
  EXPECT_EQ(report.find('\x1b'), std::string::npos);
  EXPECT_NE(report.find("\\x1b]0;owned\\x07"), std::string::npos) << report;
}

TEST(OutsideProfiles, ThePictureIsUtf8WhateverTheSampleNames) {
  const auto srgb = ProfileColours::sRgb();
  for (const std::string name : {"\xff\xfe", "cut \xe8\xa1", "overlong \xc0\xaf", "surrogate \xed\xa0\x80"}) {
    const Measurement measurement = namedMeasurement(name);
    const auto verification = verifyDisplay(measurement, **srgb);
    ASSERT_TRUE(verification) << verification.error;
    const std::string picture = verificationPicture(*verification, gamutPoints(measurement, **srgb), "title");
    EXPECT_EQ(validUtf8(picture), picture) << name;
    EXPECT_NE(picture.find("\xEF\xBF\xBD"), std::string::npos) << name;
  }
  // UTF-8 names stay as they are.
  const Measurement named = namedMeasurement("\xe8\xa1\xa8\xe7\xa4\xba");
  const auto verification = verifyDisplay(named, **srgb);
  const std::string picture = verificationPicture(*verification, gamutPoints(named, **srgb), "title");
  EXPECT_NE(picture.find("\xe8\xa1\xa8\xe7\xa4\xba"), std::string::npos);
}

// The luminance tag holds s15Fixed16 numbers: a white past 32767 cd/m2
// would be written as another number.
TEST(OutsideProfiles, AWhiteTheLuminanceTagCannotHoldIsRefused) {
  const auto tooBright =
      makeDisplayProfile(testing::measure(testing::srgbDisplay(50000.0), testing::testChart()), {"bright", "none"});
  EXPECT_FALSE(tooBright);
  EXPECT_NE(tooBright.error.find("50000 cd/m2 is more than a profile's luminance tag holds (32767"), std::string::npos)
      << tooBright.error;
  const auto bright =
      makeDisplayProfile(testing::measure(testing::srgbDisplay(30000.0), testing::testChart()), {"bright", "none"});
  ASSERT_TRUE(bright) << bright.error;
  const auto colours = ProfileColours::fromBytes(bright->icc);
  ASSERT_TRUE(colours) << colours.error;
}

TEST(ValidUtf8, ReplacesEachByteOfAnInvalidSequence) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"plain", "plain"},
      {"\xe2\x82\xac 4-byte \xf0\x9f\x98\x80", "\xe2\x82\xac 4-byte \xf0\x9f\x98\x80"},
      {"\x80", "\xEF\xBF\xBD"},
      {"\xe2\x82", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xc0\xaf", "\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"\xf4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"a\xffz", "a\xEF\xBF\xBDz"},
  };
  for (const auto& c : cases) EXPECT_EQ(validUtf8(c.in), c.out) << c.in;
}

}  // namespace
}  // namespace zel::display::outside_profiles
