// zel-read chart, then zel-read patches on an emulated display of a profile
// made here: each patch's XYZ in the .ti3 against the colour computed here
// from the profile's primaries and tone curve (not through LittleCMS), to
// the instrument's rounding; the file read through LittleCMS's IT8 calls
// alone, with its white at Y 100 and LUMINANCE_XYZ_CDM2 in cd/m2.
#include <gtest/gtest.h>
#include <lcms2.h>

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/display/profile_file.h"
#include "tests/display/reading_tolerance.h"
#include "tests/support/colour.h"
#include "tests/workflow/workflow_run.h"
#include "tools/display/cgats/chart_file.h"
#include "tools/display/cgats/correction_file.h"

namespace zel::workflow {
namespace {

using zel::testing::Primaries;
using zel::testing::Vec3;

struct DisplayCase {
  const char* what;
  Primaries primaries;
  double gamma;
  double white;  // cd/m2
  const char* average;
  const char* seed;
  bool corrected;  // through kCorrection (--ccmx), which the .ti3 names
};

// A correction matrix such as one instrument's readings need to match
// another's.
const zel::testing::Mat3 kCorrection{1.04, 0.02, -0.01, 0.01, 0.97, 0.0, -0.02, 0.03, 1.05};

// What the instrument reads of a colour the display gives off.
Vec3 readOf(const DisplayCase& c, const Vec3& shown) {
  return c.corrected ? zel::testing::times(kCorrection, shown) : shown;
}

std::string writeCorrectionFile(const RunFolder& folder) {
  display::CorrectionMatrix correction{};
  for (size_t i = 0; i < 9; ++i) correction.matrix.m[i / 3][i % 3] = kCorrection[i];
  const std::string path = folder.file("desk.ccmx");
  const zel::tools::Outcome<void> written = display::writeCorrection(correction, path);
  EXPECT_TRUE(written) << written.error;
  return path;
}

// The file as LittleCMS reads it: keywords and cells by name.
class It8File {
 public:
  explicit It8File(const std::string& path) : handle_(cmsIT8LoadFromFile(nullptr, path.c_str())) {}
  ~It8File() {
    if (handle_ != nullptr) cmsIT8Free(handle_);
  }
  It8File(const It8File&) = delete;
  It8File& operator=(const It8File&) = delete;
  bool loaded() const { return handle_ != nullptr; }
  std::string property(const char* key) const {
    const char* value = cmsIT8GetProperty(handle_, key);
    return value != nullptr ? value : "";
  }
  std::string sheetType() const { return cmsIT8GetSheetType(handle_); }
  Vec3 xyz(const std::string& id) const {
    return {cmsIT8GetDataDbl(handle_, id.c_str(), "XYZ_X"), cmsIT8GetDataDbl(handle_, id.c_str(), "XYZ_Y"),
            cmsIT8GetDataDbl(handle_, id.c_str(), "XYZ_Z")};
  }
  int sets() const { return static_cast<int>(cmsIT8GetPropertyDbl(handle_, "NUMBER_OF_SETS")); }

 private:
  cmsHANDLE handle_;
};

Vec3 threeNumbers(const std::string& text) {
  std::istringstream in(text);
  Vec3 v{};
  in >> v[0] >> v[1] >> v[2];
  return v;
}

void PrintTo(const DisplayCase& c, std::ostream* out) { *out << c.what; }

class PatchesOnADisplay : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(PatchesOnADisplay, MeasuresEachPatchAsTheDisplayShowsIt) {
  const DisplayCase& c = GetParam();
  RunFolder folder;
  zel::testing::ProfileFile profile(c.primaries, c.gamma, 4.3);
  ASSERT_TRUE(profile.saved());
  const std::string chart = folder.file("chart.ti1"), measured = folder.file("measured.ti3");
  const Result made = read({"chart", "-o", chart, "--patches", "26", "--greys", "5", "--seed", c.seed});
  ASSERT_EQ(made.status, 0) << made.output;
  const std::string show = countingShow(folder, "show");

  std::vector<std::string> args{"patches", chart,       "-o",      measured,         "--settle",
                                "0",       "--average", c.average, "--show-command", show};
  if (c.corrected) args.insert(args.end(), {"--ccmx", writeCorrectionFile(folder)});
  const Result run = readUnder({"--display", profile.path(), "--display-white", std::to_string(c.white)}, args);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_EQ(showRuns(folder, "show"), 26);

  const auto patches = display::readChart(chart);
  ASSERT_TRUE(patches) << patches.error;
  const It8File file(measured);
  ASSERT_TRUE(file.loaded());
  EXPECT_EQ(file.sheetType(), "CTI3");
  EXPECT_EQ(file.property("DEVICE_CLASS"), "DISPLAY");
  EXPECT_EQ(file.property("COLOR_REP"), "RGB_XYZ");
  EXPECT_EQ(file.property("CALIBRATION_INDEX"), "0");
  EXPECT_EQ(file.property("INSTRUMENT").rfind("model ", 0), 0u) << file.property("INSTRUMENT");
  EXPECT_EQ(file.property("MEASUREMENT_STATE"), "");
  EXPECT_EQ(file.property("CORRECTION"), c.corrected ? "desk.ccmx" : "");
  ASSERT_EQ(file.sets(), 26);

  // The chart's first patch is its white: Y 100 in the file, and in cd/m2
  // as the keyword.
  ASSERT_EQ(patches->patches[0].rgb.r, 100.0);
  EXPECT_EQ(file.xyz("1")[1], 100.0);
  const Vec3 luminance = threeNumbers(file.property("LUMINANCE_XYZ_CDM2"));
  zel::testing::expectRead(luminance, readOf(c, zel::testing::gammaShown(c.primaries, c.gamma, {1, 1, 1}, c.white)),
                           c.white, std::string(c.what) + ": LUMINANCE_XYZ_CDM2");
  for (const auto& patch : patches->patches) {
    const Vec3 rgb{patch.rgb.r / 100.0, patch.rgb.g / 100.0, patch.rgb.b / 100.0};
    Vec3 absolute = file.xyz(patch.id);
    for (double& v : absolute) v *= luminance[1] / 100.0;
    zel::testing::expectRead(absolute, readOf(c, zel::testing::gammaShown(c.primaries, c.gamma, rgb, c.white)), c.white,
                             std::string(c.what) + ": patch " + patch.id);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Profiles, PatchesOnADisplay,
    ::testing::Values(
        // A wide gamut with a warm white, one reading a patch.
        DisplayCase{
            "wide, gamma 2.2", {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3457, 0.3585}, 2.2, 150.0, "1", "3", false},
        // sRGB's primaries and white on a flatter curve, the mean of three.
        DisplayCase{"sRGB primaries, gamma 1.8", zel::testing::kSrgbPrimaries, 1.8, 80.0, "3", "4", false},
        // The wide display read through a correction matrix.
        DisplayCase{"wide, gamma 2.2, --ccmx",
                    {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3457, 0.3585},
                    2.2,
                    150.0,
                    "1",
                    "5",
                    true}),
    [](const auto& info) {
      std::string name;
      for (const char ch : std::string(info.param.what)) {
        if (std::isalnum(static_cast<unsigned char>(ch))) {
          name += ch;
        } else if (!name.empty() && name.back() != '_') {
          name += '_';
        }
      }
      return name;
    });

}  // namespace
}  // namespace zel::workflow
