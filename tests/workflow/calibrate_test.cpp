// zel-read calibrate on emulated displays of profiles made here: channels
// of different curves, a white far from D65, one with a black well above
// zero. The .cal is read through LittleCMS's IT8 calls alone, and each of
// its entries put through the display's own model (its primaries and
// curves, computed here, not through LittleCMS) to see what a calibrated
// grey gives off.
#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/display/profile_file.h"
#include "tests/display/reading_tolerance.h"
#include "tests/support/colour.h"
#include "tests/workflow/workflow_run.h"

namespace zel::workflow {
namespace {

using zel::testing::Primaries;
using zel::testing::Vec3;

struct CalibratedDisplay {
  const char* what;
  Primaries primaries;
  std::array<double, 3> gamma;
  double blackShare;  // each curve starts here: a black at the white's chromaticity
  double white;       // cd/m2
  std::vector<std::string> targets;
  double targetX, targetY;  // the target white
  double luminance;         // the target's, 0: as bright as the white allows
  double toneGamma;
};

// A warm wide-gamut display (white near 5950 K) and one with a raised,
// bluish-free black: a matrix profile with a curve per channel, Y = b + (1 -
// b) X^g (LittleCMS's parametric type 5).
class DisplayProfile {
 public:
  explicit DisplayProfile(const CalibratedDisplay& d) : curves_(curvesOf(d)), file_(d.primaries, curves_, 4.3) {}
  ~DisplayProfile() {
    for (auto* curve : curves_) cmsFreeToneCurve(curve);
  }
  DisplayProfile(const DisplayProfile&) = delete;
  DisplayProfile& operator=(const DisplayProfile&) = delete;
  const std::string& path() const { return file_.path(); }
  bool saved() const { return file_.saved(); }

 private:
  static std::array<cmsToneCurve*, 3> curvesOf(const CalibratedDisplay& d) {
    std::array<cmsToneCurve*, 3> curves{};
    for (std::size_t c = 0; c < 3; ++c) {
      const double g = d.gamma[c];
      const double params[7] = {g, std::pow(1.0 - d.blackShare, 1.0 / g), 0.0, 0.0, 0.0, d.blackShare, 0.0};
      curves[c] = cmsBuildParametricToneCurve(nullptr, 5, params);
    }
    return curves;
  }
  std::array<cmsToneCurve*, 3> curves_;
  zel::testing::ProfileFile file_;
};

// What the display gives off for drives r, g, b (0 to 1), in cd/m2.
Vec3 shown(const CalibratedDisplay& d, const std::array<double, 3>& drive) {
  Vec3 linear{};
  for (std::size_t c = 0; c < 3; ++c) {
    linear[c] = d.blackShare + (1.0 - d.blackShare) * std::pow(std::clamp(drive[c], 0.0, 1.0), d.gamma[c]);
  }
  const Vec3 xyz = zel::testing::times(zel::testing::rgbToXyz(d.primaries), linear);
  return {xyz[0] * d.white, xyz[1] * d.white, xyz[2] * d.white};
}

std::array<double, 2> uvOf(const Vec3& c) { return zel::testing::uvPrime(c); }

double distance(const std::array<double, 2>& a, const std::array<double, 2>& b) {
  return std::hypot(a[0] - b[0], a[1] - b[1]);
}

// A file of the test's own text; false when it cannot be written.
bool writeText(const std::string& path, const std::string& text) {
  std::FILE* out = std::fopen(path.c_str(), "w");
  if (out == nullptr) return false;
  const bool written = std::fputs(text.c_str(), out) >= 0;
  return std::fclose(out) == 0 && written;
}

// The .cal's curves through LittleCMS's CGATS reader.
std::array<std::vector<double>, 3> curvesOf(const std::string& path) {
  std::array<std::vector<double>, 3> curves;
  cmsHANDLE it8 = cmsIT8LoadFromFile(nullptr, path.c_str());
  if (it8 == nullptr) return curves;
  EXPECT_STREQ(cmsIT8GetSheetType(it8), "CAL");
  EXPECT_STREQ(cmsIT8GetProperty(it8, "DEVICE_CLASS"), "DISPLAY");
  const int rows = static_cast<int>(cmsIT8GetPropertyDbl(it8, "NUMBER_OF_SETS"));
  const char* fields[3] = {"RGB_R", "RGB_G", "RGB_B"};
  for (int row = 0; row < rows; ++row) {
    EXPECT_NEAR(cmsIT8GetDataRowColDbl(it8, row, cmsIT8FindDataFormat(it8, "RGB_I")), row / (rows - 1.0), 1e-9);
    for (int c = 0; c < 3; ++c) {
      curves[static_cast<std::size_t>(c)].push_back(
          cmsIT8GetDataRowColDbl(it8, row, cmsIT8FindDataFormat(it8, fields[c])));
    }
  }
  cmsIT8Free(it8);
  return curves;
}

const Primaries kWarmWide{0.680, 0.310, 0.210, 0.710, 0.150, 0.058, 0.3223, 0.3377};

const CalibratedDisplay kDisplays[] = {
    {"warm wide gamut, three curves, to D65 at gamma 2.2",
     kWarmWide,
     {2.15, 2.30, 2.45},
     0.0005,
     200.0,
     {"--white", "D65"},
     0.31271,
     0.32902,
     0.0,
     2.2},
    {"a black well above zero, to D65 at 150 cd/m2",
     kWarmWide,
     {2.4, 2.2, 2.0},
     0.004,
     220.0,
     {"--white", "D65", "--luminance", "150"},
     0.31271,
     0.32902,
     150.0,
     2.2},
};

class Calibrate : public ::testing::TestWithParam<CalibratedDisplay> {};

void PrintTo(const CalibratedDisplay& d, std::ostream* out) { *out << d.what; }

TEST_P(Calibrate, EveryGreyFromTenPercentComesOutAtTheTargetsChromaticityAndTone) {
  const CalibratedDisplay& d = GetParam();
  DisplayProfile profile(d);
  ASSERT_TRUE(profile.saved());
  RunFolder folder;
  const std::string show = countingShow(folder, "show");
  const std::string cal = folder.file("desk.cal");
  std::vector<std::string> args{"calibrate", "-o", cal, "--show-command", show, "--settle", "0"};
  args.insert(args.end(), d.targets.begin(), d.targets.end());
  const Result run = readUnder({"--display", profile.path(), "--display-white", std::to_string(d.white)}, args);
  ASSERT_EQ(run.status, 0) << run.output;
  EXPECT_LE(showRuns(folder, "show"), 400) << "readings at the default quality";

  const auto curves = curvesOf(cal);
  ASSERT_EQ(curves[0].size(), 256u);
  const Vec3 white = shown(d, {curves[0][255], curves[1][255], curves[2][255]});
  const std::array<double, 2> target = uvOf(zel::testing::xyzOfXy(d.targetX, d.targetY));
  EXPECT_LE(distance(uvOf(white), target), 0.0015) << d.what;
  if (d.luminance > 0) {
    EXPECT_NEAR(white[1] / d.luminance, 1.0, 0.02) << d.what;
  }
  const Vec3 black = shown(d, {curves[0][0], curves[1][0], curves[2][0]});
  const double b = black[1] / white[1];
  double worstUv = 0.0, worstY = 0.0;
  for (std::size_t j = 26; j < 256; ++j) {
    const double v = j / 255.0;
    const Vec3 grey = shown(d, {curves[0][j], curves[1][j], curves[2][j]});
    worstUv = std::max(worstUv, distance(uvOf(grey), uvOf(white)));
    worstY = std::max(worstY, std::fabs(grey[1] / (white[1] * (b + (1 - b) * std::pow(v, d.toneGamma))) - 1.0));
  }
  std::printf("%s: %d readings; white %.5f u'v' from the target, %.1f cd/m2; greys within %.5f u'v' and %.2f %%\n",
              d.what, showRuns(folder, "show"), distance(uvOf(white), target), white[1], worstUv, 100 * worstY);
  EXPECT_LE(worstUv, 0.003) << d.what;
  EXPECT_LE(worstY, 0.03) << d.what;

  // The emulated display given the calibration as its graphics card's
  // ramp: a grey of 0.3 reads what the display's model gives off for the
  // curves' values there (between entries 76 and 77).
  const std::string scene = writeScript(folder.file("grey.scene"), "");
  {
    std::FILE* out = std::fopen(scene.c_str(), "w");
    ASSERT_NE(out, nullptr);
    std::fputs("rgb 0.3,0.3,0.3\n", out);
    std::fclose(out);
  }
  const Result read = readUnder({"--display", profile.path(), "--display-white", std::to_string(d.white),
                                 "--display-calibration", cal, "--scene", scene},
                                {"xyz", "--quiet"});
  ASSERT_EQ(read.status, 0) << read.output;
  Vec3 reading{};
  ASSERT_EQ(std::sscanf(read.output.c_str(), "X=%lf Y=%lf Z=%lf", &reading[0], &reading[1], &reading[2]), 3)
      << read.output;
  std::array<double, 3> drive{};
  const double position = 0.3 * 255.0;
  const auto below = static_cast<std::size_t>(position);
  for (std::size_t c = 0; c < 3; ++c) {
    drive[c] = curves[c][below] + (position - below) * (curves[c][below + 1] - curves[c][below]);
  }
  zel::testing::expectRead(reading, shown(d, drive), d.white, "a calibrated grey of 0.3");
}

INSTANTIATE_TEST_SUITE_P(Displays, Calibrate, ::testing::ValuesIn(kDisplays),
                         [](const ::testing::TestParamInfo<CalibratedDisplay>& info) {
                           return info.index == 0 ? std::string("WarmWideGamut") : std::string("RaisedBlack");
                         });

// patches --calibration DESK.cal shows each patch through the curves, for
// a show program that cannot load them: the show command gets the curves'
// values, and the display reads what it gives off for them.
TEST(Calibrate, PatchesMeasuredThroughACalibrationShowTheCurvesValues) {
  DisplayProfile profile(kDisplays[0]);
  ASSERT_TRUE(profile.saved());
  RunFolder folder;
  // Curves of 3 entries: red halved, green as it is, blue bent.
  const std::string cal = folder.file("desk.cal");
  ASSERT_TRUE(writeText(cal,
                        "CAL\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nRGB_I RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
                        "NUMBER_OF_SETS 3\nBEGIN_DATA\n0 0 0 0\n0.5 0.25 0.5 0.3\n1 0.5 1 1\nEND_DATA\n"));
  const std::string chart = folder.file("chart.ti1");
  ASSERT_TRUE(writeText(chart,
                        "CTI1\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
                        "NUMBER_OF_SETS 3\nBEGIN_DATA\n1 100 100 100\n2 0 0 0\n3 75 50 25\nEND_DATA\n"));
  const std::string log = folder.file("shown.log");
  const std::string show =
      writeScript(folder.file("show"), "echo \"$@\" >> '" + log + "'\nexec '" + kEmulate + "' show \"$@\"");
  const std::string ti3 = folder.file("m.ti3");
  const Result run =
      readUnder({"--display", profile.path(), "--display-white", "200"},
                {"patches", chart, "-o", ti3, "--show-command", show, "--settle", "0", "--calibration", cal});
  ASSERT_EQ(run.status, 0) << run.output;
  std::FILE* in = std::fopen(log.c_str(), "r");
  ASSERT_NE(in, nullptr);
  // The curves between their entries: 75 % is between 0.5 and 1.
  const std::array<std::array<double, 3>, 3> expected{{{0.5, 1, 1}, {0, 0, 0}, {0.375, 0.5, 0.15}}};
  for (const auto& want : expected) {
    double got[3] = {};
    ASSERT_EQ(std::fscanf(in, "%lf %lf %lf", &got[0], &got[1], &got[2]), 3);
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[static_cast<std::size_t>(c)], 1e-9);
  }
  std::fclose(in);
  // The .ti3 keeps the chart's values; its white is the display's through the curves.
  const display::Measurement measured = measurementOf(ti3);
  ASSERT_EQ(measured.patches.size(), 3u);
  EXPECT_EQ(measured.patches[2].rgb.r, 75.0);
  zel::testing::expectRead({measured.patches[0].xyz.X, measured.patches[0].xyz.Y, measured.patches[0].xyz.Z},
                           shown(kDisplays[0], {0.5, 1, 1}), 200.0, "the white through the curves");
}

TEST(Calibrate, ALuminanceTheDisplayCannotGiveIsRefusedAndNothingIsWritten) {
  DisplayProfile profile(kDisplays[0]);
  ASSERT_TRUE(profile.saved());
  RunFolder folder;
  const std::string show = countingShow(folder, "show");
  const std::string cal = folder.file("desk.cal");
  const Result run = readUnder({"--display", profile.path(), "--display-white", "200"},
                               {"calibrate", "-o", cal, "--show-command", show, "--settle", "0", "--luminance", "500"});
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("at most"), std::string::npos) << run.output;
  EXPECT_EQ(showRuns(folder, "show"), 5);  // the black, the primaries and the white
  EXPECT_NE(access(cal.c_str(), F_OK), 0);
}

// calibrate --adjust under a shell whose standard input is a FIFO held
// open for writing too, so that a show script can press Enter into it.
Result adjustUnder(const std::string& profile, const std::string& fifo, const std::vector<std::string>& args) {
  std::string command = "exec 3<>'" + fifo + "'; exec '" + kEmulate + "' --display '" + profile +
                        "' --display-white 200 -- '" + kRead + "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  return zel::e2e::runProcess({"/bin/sh", "-c", command + " <&3 3<&- 2>&1"});
}

struct AdjustLine {
  double white, duv, dx, dy, deltaE, luminancePercent;
  std::array<double, 3> gains;
};

std::vector<AdjustLine> adjustLines(const std::string& output) {
  std::vector<AdjustLine> lines;
  std::size_t at = 0;
  while ((at = output.find("white ", at)) != std::string::npos) {
    AdjustLine l{};
    const int read = std::sscanf(output.c_str() + at,
                                 "white %lf cd/m2  du'v' %lf  dx %lf dy %lf  dE2000 %lf  Y %lf %% of target  gains "
                                 "R %lf %% G %lf %% B %lf %%",
                                 &l.white, &l.duv, &l.dx, &l.dy, &l.deltaE, &l.luminancePercent, &l.gains[0],
                                 &l.gains[1], &l.gains[2]);
    if (read == 9) lines.push_back(l);
    at += 6;
  }
  return lines;
}

// A display whose own white is warm (near 5950 K) adjusted towards D65 at
// 150 cd/m2: each reading of the white says how far it is and which way
// each gain goes, until Enter; then the calibration is made as without
// --adjust. The primaries are read first, or taken from the profile.
TEST(Calibrate, AdjustShowsTheWhitesFiguresAndGainsUntilEnter) {
  CalibratedDisplay d = kDisplays[0];
  d.blackShare = 0.0;  // the primaries as read are the display's own
  DisplayProfile profile(d);
  ASSERT_TRUE(profile.saved());
  // What the display model says: its white (linear 1, 1, 1) against D65 at
  // the same Y; each channel's light must become s(D65) / s(own white),
  // the scales that make each white of the primaries.
  const Vec3 white = shown(d, {1.0, 1.0, 1.0});
  const std::array<double, 2> target = uvOf(zel::testing::xyzOfXy(0.31271, 0.32902));
  Primaries toD65 = d.primaries;
  toD65.wx = 0.31271;
  toD65.wy = 0.32902;
  const zel::testing::Mat3 own = zel::testing::rgbToXyz(d.primaries);
  const zel::testing::Mat3 aimed = zel::testing::rgbToXyz(toD65);
  const double sum = white[0] + white[1] + white[2];

  struct Case {
    const char* what;
    bool fromProfile;
    int enterAt;  // the show run that presses Enter: the third white
  };
  for (const Case c : {Case{"primaries read", false, 6}, Case{"primaries of the profile", true, 3}}) {
    RunFolder folder;
    const std::string fifo = folder.file("enter");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string show = countingShow(
        folder, "show", "if [ $n -eq " + std::to_string(c.enterAt) + " ]; then echo >> '" + fifo + "'; fi");
    const std::string cal = folder.file("desk.cal");
    std::vector<std::string> args{"calibrate", "-o",      cal,   "--show-command", show,  "--settle",  "0",
                                  "--adjust",  "--white", "D65", "--luminance",    "150", "--quality", "low"};
    if (c.fromProfile) args.insert(args.end(), {"--profile", profile.path()});
    const Result run = adjustUnder(profile.path(), fifo, args);
    ASSERT_EQ(run.status, 0) << c.what << "\n" << run.output;
    const std::vector<AdjustLine> lines = adjustLines(run.output);
    // Enter came while the third white was shown: that reading is said, and
    // at most the one under way when it was seen.
    ASSERT_GE(lines.size(), 3u) << c.what << "\n" << run.output;
    EXPECT_LE(lines.size(), 4u) << c.what << "\n" << run.output;
    for (const AdjustLine& l : lines) {
      EXPECT_NEAR(l.white, white[1], 0.05) << c.what;
      EXPECT_NEAR(l.duv, distance(uvOf(white), target), 2e-4) << c.what;
      EXPECT_NEAR(l.dx, white[0] / sum - 0.31271, 2e-4) << c.what;
      EXPECT_NEAR(l.dy, white[1] / sum - 0.32902, 2e-4) << c.what;
      EXPECT_NEAR(l.luminancePercent, 100.0 * white[1] / 150.0, 0.15) << c.what;
      EXPECT_GT(l.deltaE, 1.0) << c.what;  // a white 0.007 u'v' off is well visible
      for (std::size_t ch = 0; ch < 3; ++ch) {
        EXPECT_NEAR(l.gains[ch], 100.0 * (aimed[3 + ch] / own[3 + ch] - 1.0), 0.2) << c.what << " channel " << ch;
      }
    }
    // A warm white wants blue up and red down.
    EXPECT_LT(lines[0].gains[0], 0.0) << c.what;
    EXPECT_GT(lines[0].gains[2], 0.0) << c.what;
    // Then the calibration, written as ever.
    EXPECT_EQ(curvesOf(cal)[0].size(), 256u) << c.what;
  }
}

TEST(Calibrate, CtrlCWhileAdjustingLeavesNoCalibration) {
  DisplayProfile profile(kDisplays[0]);
  ASSERT_TRUE(profile.saved());
  RunFolder folder;
  const std::string fifo = folder.file("enter");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // The third white, no Enter ever.
  const std::string show = interruptingShow(folder, "show", 6);
  const std::string cal = folder.file("desk.cal");
  const Result run =
      adjustUnder(profile.path(), fifo, {"calibrate", "-o", cal, "--show-command", show, "--settle", "0", "--adjust"});
  EXPECT_EQ(run.status, 130) << run.output;
  EXPECT_NE(run.output.find("was not written"), std::string::npos) << run.output;
  // The two whites read before it were said (without a luminance target,
  // no percentage).
  std::size_t said = 0;
  for (std::size_t at = run.output.find("du'v' "); at != std::string::npos; at = run.output.find("du'v' ", at + 1)) {
    ++said;
  }
  EXPECT_EQ(said, 2u) << run.output;
  EXPECT_EQ(run.output.find("of target"), std::string::npos) << run.output;
  EXPECT_NE(access(cal.c_str(), F_OK), 0);
}

TEST(Calibrate, CtrlCLeavesNoHalfMadeCalibration) {
  DisplayProfile profile(kDisplays[0]);
  ASSERT_TRUE(profile.saved());
  RunFolder folder;
  const std::string show = interruptingShow(folder, "show", 20);
  const std::string cal = folder.file("desk.cal");
  const Result run =
      readUnder({"--display", profile.path()}, {"calibrate", "-o", cal, "--show-command", show, "--settle", "0"});
  EXPECT_EQ(run.status, 130) << run.output;
  EXPECT_NE(run.output.find("was not written"), std::string::npos) << run.output;
  EXPECT_NE(access(cal.c_str(), F_OK), 0);
}

// A display calibrated to BT.1886 (whose formula takes the display's raised
// black), then greys measured through its curves and verified against the
// targets the .cal records: on them within the quality's tolerance, and
// each grey's figures those of the measurement, computed here.
TEST(Calibrate, VerifyOfTheGreysMeasuredThroughTheCalibrationFindsThemOnItsTargets) {
  const CalibratedDisplay& d = kDisplays[1];
  DisplayProfile profile(d);
  ASSERT_TRUE(profile.saved());
  RunFolder folder;
  const std::string cal = folder.file("desk.cal");
  const std::string show = countingShow(folder, "show");
  const std::vector<std::string> emulate{"--display", profile.path(), "--display-white", std::to_string(d.white)};
  Result run = readUnder(emulate, {"calibrate", "-o", cal, "--show-command", show, "--settle", "0", "--white", "D65",
                                   "--luminance", "150", "--tone-curve", "bt1886"});
  ASSERT_EQ(run.status, 0) << run.output;
  std::string rows;
  for (int i = 0; i <= 10; ++i) {
    const std::string level = std::to_string(100 - 10 * i);
    rows += std::to_string(i + 1) + " " + level + " " + level + " " + level + "\n";
  }
  const std::string chart = folder.file("greys.ti1");
  ASSERT_TRUE(writeText(chart,
                        "CTI1\n\nNUMBER_OF_FIELDS 4\nBEGIN_DATA_FORMAT\nSAMPLE_ID RGB_R RGB_G RGB_B\nEND_DATA_FORMAT\n"
                        "NUMBER_OF_SETS 11\nBEGIN_DATA\n" +
                            rows + "END_DATA\n"));
  const std::string ti3 = folder.file("greys.ti3");
  std::vector<std::string> withCurves = emulate;
  withCurves.insert(withCurves.end(), {"--display-calibration", cal});
  run = readUnder(withCurves, {"patches", chart, "-o", ti3, "--show-command", show, "--settle", "0"});
  ASSERT_EQ(run.status, 0) << run.output;
  run = read({"verify", ti3, "--calibration", cal});
  ASSERT_EQ(run.status, 0) << run.output;

  double whiteUv = 1.0, luminanceError = 100.0, worstUv = 1.0, worstTone = 100.0;
  ASSERT_NE(run.output.find("tone curve bt1886, luminance 150 cd/m2\n"), std::string::npos) << run.output;
  const std::size_t white = run.output.find("White: Delta E 2000 ");
  ASSERT_NE(white, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + run.output.find("Delta u'v' ", white), "Delta u'v' %lf", &whiteUv), 1);
  ASSERT_EQ(std::sscanf(run.output.c_str() + run.output.find("cd/m2, ", white), "cd/m2, %lf", &luminanceError), 1);
  const std::size_t worst = run.output.find("Worst from 10 % up: grey balance Delta u'v' ");
  ASSERT_NE(worst, std::string::npos) << run.output;
  ASSERT_EQ(std::sscanf(run.output.c_str() + worst,
                        "Worst from 10 %% up: grey balance Delta u'v' %lf at %*f %%, tone %lf", &worstUv, &worstTone),
            2)
      << run.output;
  EXPECT_LE(whiteUv, 0.0015) << run.output;
  EXPECT_LE(std::fabs(luminanceError), 2.0) << run.output;
  EXPECT_LE(worstUv, 0.003) << run.output;
  EXPECT_LE(std::fabs(worstTone), 3.0) << run.output;

  // Each grey's row from the measurement: Y relative to the white, BT.1886
  // for the measured black, u'v' from D65.
  const display::Measurement measured = measurementOf(ti3);
  ASSERT_EQ(measured.patches.size(), 11u);
  const auto& whiteXyz = measured.patches[0].xyz;
  const double blackShare = measured.patches[10].xyz.Y / whiteXyz.Y;
  const std::array<double, 2> d65 = uvOf(zel::testing::xyzOfXy(0.31271, 0.32902));
  for (const auto& patch : measured.patches) {
    const double level = patch.rgb.r / 100.0;
    if (level <= 0.0 || level >= 1.0) continue;
    const double y = patch.xyz.Y / whiteXyz.Y;
    const double target = zel::testing::bt1886Luminance(level, 1.0, blackShare);
    char row[120];
    std::snprintf(row, sizeof row, "%5.1f%%   %.5f   %.5f", 100.0 * level, y, target);
    const std::size_t at = run.output.find(row);
    ASSERT_NE(at, std::string::npos) << row << "\n" << run.output;
    double deviation = 0.0, gamma = 0.0, uv = 0.0;
    ASSERT_EQ(std::sscanf(run.output.c_str() + at + std::strlen(row), "%lf %% %lf %lf", &deviation, &gamma, &uv), 3);
    EXPECT_NEAR(deviation, 100.0 * (y / target - 1.0), 0.006) << row;
    EXPECT_NEAR(gamma, std::log((y - blackShare) / (1.0 - blackShare)) / std::log(level), 0.006) << row;
    EXPECT_NEAR(uv, distance(uvOf({patch.xyz.X, patch.xyz.Y, patch.xyz.Z}), d65), 6e-5) << row;
  }
}

}  // namespace
}  // namespace zel::workflow
