// zel-emulate --display: the instrument aimed at an emulated sRGB display
// reads what the display gives off (computed here from sRGB's primaries,
// white and curve), as told by zel-emulate show, the control channel and
// a scene's rgb lines, through an error matrix when asked, and through the
// graphics card's curves that the control channel's calibration line loads;
// and what is refused, with its reason.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/display/reading_tolerance.h"
#include "tests/e2e/emulate_run.h"
#include "tests/support/colour.h"
#include "zel_config.h"

namespace {

using zel::e2e::emulate;
using zel::e2e::Result;
using zel::e2e::TempFile;
using zel::testing::expectRead;
using zel::testing::srgbShown;
using Vec = zel::testing::Vec3;

const std::string kEmulate = ZEL_EMULATE_PATH;
const std::string kHostCommand =
    "'" + std::string(HOST_PROGRAM_PATH) + "' " + zel::e2e::hexId(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
const std::string kShow = "'" + kEmulate + "' show";
const std::string kControl = "'" + kEmulate + "' control";

// A calibration of three entries (at 0, 0.5 and 1) a channel, each bent
// its own way, as a .cal file.
const std::array<std::array<double, 3>, 3> kCurves{{{0.0, 0.3, 0.8}, {0.0, 0.35, 1.0}, {0.0, 0.6, 0.9}}};

void writeCal(const std::string& path) {
  std::ofstream out(path);
  out << "CAL\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
         "NUMBER_OF_SETS 3\nBEGIN_DATA\n";
  for (size_t i = 0; i < 3; ++i) {
    out << i / 2.0 << " " << kCurves[0][i] << " " << kCurves[1][i] << " " << kCurves[2][i] << "\n";
  }
  out << "END_DATA\n";
}

// What the graphics card sends the display for rgb: each channel between
// the two entries of kCurves around it, on a straight line.
Vec throughCurves(const Vec& rgb) {
  Vec sent{};
  for (size_t c = 0; c < 3; ++c) {
    const size_t below = rgb[c] < 0.5 ? 0 : 1;
    const double t = (rgb[c] - 0.5 * static_cast<double>(below)) / 0.5;
    sent[c] = kCurves[c][below] + t * (kCurves[c][below + 1] - kCurves[c][below]);
  }
  return sent;
}

std::string quoted(const std::string& text) { return "'" + text + "'"; }

// Gives the readings in the order they were printed, so a test can match them to the steps of its
// script by index.
std::vector<Vec> readings(const std::string& output) {
  std::vector<Vec> all;
  std::istringstream stream(output);
  std::string line;
  while (std::getline(stream, line)) {
    long x = 0, y = 0, z = 0;
    // Demanding all three numbers drops the info, ambient and error lines, which the host program
    // prints to the same output.
    if (std::sscanf(line.c_str(), "xyz %ld %ld %ld", &x, &y, &z) == 3) {
      // The host prints thousandths: "xyz 615000 1005000 42500" becomes 615, 1005 and 42.5.
      all.push_back({x / 1000.0, y / 1000.0, z / 1000.0});
    }
  }
  return all;
}

// One sh carries the whole script, so several host runs and show commands meet the same emulated
// instrument and display.
Result emulateShell(const std::vector<std::string>& options, const std::string& script) {
  return emulate(options, {"sh", "-c", script});
}

// The `count` readings that the hosts of `script` take under zel-emulate
// with `options`; none, with the run's output told, when the run failed or
// read another number.
std::vector<Vec> readUnder(const std::vector<std::string>& options, const std::string& script, size_t count) {
  const Result result = emulateShell(options, script);
  const std::vector<Vec> read = readings(result.output);
  EXPECT_EQ(result.status, 0) << result.output;
  EXPECT_EQ(read.size(), count) << result.output;
  return result.status == 0 && read.size() == count ? read : std::vector<Vec>{};
}

TEST(Display, ReadsWhatTheDisplayIsToldToShow) {
  const double white = 100.0;
  const Vec patches[] = {{1, 0, 0}, {0.5, 0.5, 0.5}, {0.2, 0.6, 0.9}, {0, 0, 0}};
  std::string script = kHostCommand + " 1";  // white, until told otherwise
  // Each patch adds a show and then one reading. The && stops the script at the first failure, so
  // a refused show cannot pass as a reading of the previous colour.
  for (const Vec& p : patches) {
    char show[128];
    std::snprintf(show, sizeof show, " && %s %g %g %g && ", kShow.c_str(), p[0], p[1], p[2]);
    script += show + kHostCommand + " 1";
  }
  // The option repeats the value of white as text; the two must change together.
  const Result result = emulateShell({"--display", "srgb", "--display-white", "100"}, script);
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<Vec> read = readings(result.output);
  // One reading before any show plus one for each of the four patches; the indexing below relies
  // on it.
  ASSERT_EQ(read.size(), 5u) << result.output;
  expectRead(read[0], srgbShown({1, 1, 1}, white), white, "white at the start");
  // Patch i is found at read[i + 1], because read[0] is the starting white.
  for (size_t i = 0; i < 4; ++i) {
    expectRead(read[i + 1], srgbShown(patches[i], white), white, "patch " + std::to_string(i));
  }
  // sRGB's white is D65: x, y 0.3127, 0.3290, not the profile's D50.
  const double sum = read[0][0] + read[0][1] + read[0][2];
  // Dividing by the sum removes the brightness, so this checks the hue of white whatever its
  // level. D50 would give about 0.3457 here, far outside the tolerance.
  EXPECT_NEAR(read[0][0] / sum, 0.3127, 2e-4);
  EXPECT_NEAR(read[0][1] / sum, 0.3290, 2e-4);
}

TEST(Display, SceneLinesAndTheControlChannelShowOnIt) {
  TempFile scene(".scene");
  std::ofstream(scene.path()) << "rgb 0,1,0   # green\nrgb 0,0,1\n";
  const std::vector<Vec> read =
      readUnder({"--display", "srgb", "--scene", scene.path()},
                kHostCommand + " 2 && '" + kEmulate + "' control 'rgb 1,1,0' && " + kHostCommand + " 1", 3);
  ASSERT_FALSE(read.empty());
  expectRead(read[0], srgbShown({0, 1, 0}, 120.0), 120.0, "scene line 1");
  expectRead(read[1], srgbShown({0, 0, 1}, 120.0), 120.0, "scene line 2");
  expectRead(read[2], srgbShown({1, 1, 0}, 120.0), 120.0, "control channel");
}

TEST(Display, ReadsThroughTheErrorMatrix) {
  // The same nine numbers in the same order as the option text below; change both together.
  const zel::testing::Mat3 error{1.05, 0.02, -0.01, 0.01, 0.97, 0.0, -0.02, 0.03, 1.10};
  const Result result = emulate({"--display", "srgb", "--display-error", "1.05,0.02,-0.01,0.01,0.97,0,-0.02,0.03,1.10"},
                                {"sh", "-c", kHostCommand + " 1"});
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<Vec> read = readings(result.output);
  ASSERT_EQ(read.size(), 1u) << result.output;
  // The error applies to the display's XYZ as a whole, after the colour has been computed, not to
  // the R, G and B values.
  expectRead(read[0], zel::testing::times(error, srgbShown({1, 1, 1}, 120.0)), 120.0, "white through the error");
}

// calibration FILE bends what the display shows at once (the grey shown
// before it reads through the curves without being shown again), a file
// without curves is refused with its reason and the curves stay, and
// calibration off puts the display back as it was.
TEST(Display, CalibrationOnTheChannelLoadsAndRemovesTheCurves) {
  TempFile cal(".cal");
  writeCal(cal.path());
  TempFile chart(".ti1");
  std::ofstream(chart.path()) << "CTI1\n\nNUMBER_OF_FIELDS 1\nBEGIN_DATA_FORMAT\nRGB_R\nEND_DATA_FORMAT\n"
                                 "NUMBER_OF_SETS 1\nBEGIN_DATA\n1\nEND_DATA\n";
  const struct {
    std::string file;
    const char* said;
  } refused[] = {
      {"/nonexistent/desk.cal", "cannot read the calibration '/nonexistent/desk.cal'"},
      {chart.path(), "not a calibration (its sheet type is 'CTI1', not CAL)"},
  };
  const Vec grey{0.3, 0.3, 0.3};
  std::string script = kShow + " 0.3 0.3 0.3 && " + kHostCommand + " 1 && " + kControl + " " +
                       quoted("calibration " + cal.path()) + " && " + kHostCommand + " 1";
  for (const auto& r : refused) {
    script +=
        " && { " + kControl + " " + quoted("calibration " + r.file) + "; echo status=$?; } && " + kHostCommand + " 1";
  }
  script += " && " + kControl + " 'calibration off' && " + kHostCommand + " 1";
  const Result result = emulateShell({"--display", "srgb"}, script);
  ASSERT_EQ(result.status, 0) << result.output;
  const std::vector<Vec> read = readings(result.output);
  ASSERT_EQ(read.size(), 5u) << result.output;
  expectRead(read[0], srgbShown(grey, 120.0), 120.0, "the grey before");
  expectRead(read[1], srgbShown(throughCurves(grey), 120.0), 120.0, "the grey through the curves");
  EXPECT_LT(read[1][1], 0.8 * read[0][1]) << "the curves darken the grey";
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_NE(result.output.find(refused[i].said), std::string::npos) << refused[i].said << "\n" << result.output;
    expectRead(read[2 + i], srgbShown(throughCurves(grey), 120.0), 120.0, "the curves kept after a refusal");
  }
  EXPECT_EQ(result.output.find("status=0"), std::string::npos) << result.output;
  expectRead(read[4], srgbShown(grey, 120.0), 120.0, "the grey after calibration off");
}

// Once curves are loaded, every way of telling the display what to show
// goes through them: a scene's rgb lines still to come and the one it
// shows now, the channel's rgb, show; and calibration off takes away the
// curves that --display-calibration gave.
TEST(Display, RgbShowAndSceneLinesAllGoThroughTheCurves) {
  TempFile cal(".cal");
  writeCal(cal.path());
  TempFile scene(".scene");
  std::ofstream(scene.path()) << "rgb 0.3,0.3,0.3\nrgb 0.75,0.5,0.25\n";
  const std::string load = kControl + " " + quoted("calibration " + cal.path());
  const std::string script = kHostCommand + " 1 && " + load + " && " + kHostCommand + " 1 && " + kControl +
                             " 'calibration off' && " + kHostCommand + " 1 && " + load + " && " + kControl +
                             " 'rgb 0.2,0.6,0.9' && " + kHostCommand + " 1 && " + kShow + " 1 0 0 && " + kHostCommand +
                             " 1";
  const std::vector<Vec> read =
      readUnder({"--display", "srgb", "--display-white", "100", "--scene", scene.path()}, script, 5);
  ASSERT_FALSE(read.empty());
  const struct {
    Vec rgb;
    bool throughCurves;
    const char* how;
  } cases[] = {
      {{0.3, 0.3, 0.3}, false, "scene line 1, before the curves"},
      {{0.75, 0.5, 0.25}, true, "scene line 2, measured after they were loaded"},
      {{0.75, 0.5, 0.25}, false, "scene line 2, still shown, after calibration off"},
      {{0.2, 0.6, 0.9}, true, "the channel's rgb"},
      {{1, 0, 0}, true, "show"},
  };
  for (size_t i = 0; i < 5; ++i) {
    const Vec sent = cases[i].throughCurves ? throughCurves(cases[i].rgb) : cases[i].rgb;
    expectRead(read[i], srgbShown(sent, 100.0), 100.0, cases[i].how);
  }

  const std::vector<Vec> white =
      readUnder({"--display", "srgb", "--display-calibration", cal.path()},
                kHostCommand + " 1 && " + kControl + " 'calibration off' && " + kHostCommand + " 1", 2);
  ASSERT_FALSE(white.empty());
  expectRead(white[0], srgbShown(throughCurves({1, 1, 1}), 120.0), 120.0, "white through --display-calibration");
  expectRead(white[1], srgbShown({1, 1, 1}, 120.0), 120.0, "white after calibration off");
}

// Curves that would take what the display shows now, or a scene line still
// to come, beyond the instrument's range are refused, and the display stays
// as it was; a scene line already measured does not count. The error
// matrix takes 0.3 Z off X: white reads, the curves' pure blue would not.
TEST(Display, CurvesThatWouldTakeAColourBeyondTheRangeAreRefused) {
  TempFile blue(".cal");
  std::ofstream(blue.path()) << "CAL\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\n"
                                "END_DATA_FORMAT\nNUMBER_OF_SETS 2\nBEGIN_DATA\n0 0 0 0\n1 0 0 1\nEND_DATA\n";
  const zel::testing::Mat3 error{1, 0, -0.3, 0, 1, 0, 0, 0, 1};
  const Vec white = zel::testing::times(error, srgbShown({1, 1, 1}, 100.0));
  const struct {
    const char* scene;
    int measuredBefore;
    const char* said;
    Vec after;
  } cases[] = {
      {"", 0, "error: these curves are not loaded: what the display shows now would be beyond the instrument", white},
      {"rgb 0,0,0\nrgb 1,1,1\n", 1, "error: these curves are not loaded: the scene's line 2 would be beyond", white},
      {"rgb 1,1,1\nrgb 0,0,0\n", 2, "ok", {0, 0, 0}},
  };
  for (const auto& c : cases) {
    TempFile scene(".scene");
    std::vector<std::string> options{"--display",           "srgb", "--display-white", "100", "--display-error",
                                     "1,0,-0.3,0,1,0,0,0,1"};
    if (*c.scene != '\0') {
      std::ofstream(scene.path()) << c.scene;
      options.insert(options.end(), {"--scene", scene.path()});
    }
    const std::string before = c.measuredBefore > 0 ? kHostCommand + " " + std::to_string(c.measuredBefore) + "; " : "";
    const Result result = emulateShell(
        options, before + kControl + " " + quoted("calibration " + blue.path()) + "; " + kHostCommand + " 1");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << c.said << "\n" << result.output;
    const std::vector<Vec> read = readings(result.output);
    ASSERT_EQ(read.size(), static_cast<size_t>(c.measuredBefore + 1)) << result.output;
    expectRead(read.back(), c.after, 100.0, c.said);
  }
}

TEST(Display, RefusesWhatCannotBeShownWithItsReason) {
  TempFile scene(".scene");
  std::ofstream(scene.path()) << "rgb 1,1,1\n";
  const struct {
    std::vector<std::string> options;
    const char* said;
  } cases[] = {
      {{"--display", "srgb", "--xyz", "1,2,3"}, "--xyz and --display exclude each other"},
      {{"--display", "srgb", "--counts", "1,2,3,4"}, "--counts and --display exclude each other"},
      {{"--display-white", "100"}, "--display-white goes with --display"},
      {{"--display-error", "1,0,0,0,1,0,0,0,1"}, "--display-error goes with --display"},
      {{"--scene", scene.path()}, "rgb lines need a display"},
      {{"--display", "/nonexistent/display.icc"}, "cannot read the display profile"},
      {{"--display", "srgb", "--display-white", "0"}, "--display-white wants"},
      {{"--display", "srgb", "--display-white", "5000"}, "its white"},
      {{"--display", "srgb", "--display-error", "1,2,3"}, "--display-error wants nine numbers"},
  };
  // The command is "true", which would exit with 0, so a status of 2 can come only from
  // zel-emulate itself.
  for (const auto& c : cases) {
    const Result result = emulate(c.options, {"true"});
    EXPECT_EQ(result.status, 2) << c.said << "\n" << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << c.said << "\n" << result.output;
  }
}

TEST(Display, ShowSaysWhyItIsRefused) {
  const struct {
    std::vector<std::string> options;
    std::string script;
    int status;
    const char* said;
  } cases[] = {
      {{"--display", "srgb"}, kShow + " 1.5 0 0", 2, "wants R G B"},
      {{"--display", "srgb"}, kShow + " 1 0", 2, "wants R G B"},
      {{}, kShow + " 1 1 1", 1, "no display to show it on"},
      {{}, kControl + " 'calibration off'", 1, "no display to calibrate"},
      {{"--display", "srgb"}, kControl + " calibration", 1, "calibration wants FILE"},
      {{"--display", "srgb"}, kShow + " 1 1 1", 0, ""},
  };
  for (const auto& c : cases) {
    const Result result = emulateShell(c.options, c.script);
    EXPECT_EQ(result.status, c.status) << c.script << "\n" << result.output;
    EXPECT_NE(result.output.find(c.said), std::string::npos) << c.script << "\n" << result.output;
  }
  // Without zel-emulate around it, show has no channel to tell.
  const Result outside = zel::e2e::runProcess({kEmulate, "show", "1", "1", "1"});
  EXPECT_EQ(outside.status, 125) << outside.output;
}

}  // namespace
