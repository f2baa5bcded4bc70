// What zel-read's command line asks for: the command and the settings of
// its options, once read and checked against the table of commands (command_table.h).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "colorimetry/colorimetry.h"
#include "tools/cli/core/reading_correction.h"
#include "tools/cli/display/show_command.h"
#include "tools/common/reading_limits.h"

namespace zel::tools {

// The tools work in the colorimetry's own terms.
using namespace zel::colorimetry;

// Each has its row in zel-read's table of commands (tools/cli/commands.cpp).
enum class Command {
  None,
  Help,
  Info,
  Xyz,
  Ambient,
  Watch,
  Plot,
  Profile,
  Ccmx,
  Verify,
  Serve,
  List,
  Chart,
  Patches,
  Calibrate,
  Calibration,
};

struct PatchPlan;  // tools/cli/display/patch_plan.h

constexpr uint32_t kMaxCount = 1000000;
constexpr uint32_t kDefaultChartPatches = 64;
constexpr uint32_t kDefaultChartGreys = 9;
constexpr uint32_t kDefaultChartSeed = 1;
constexpr uint32_t kDefaultChartBits = 8;
constexpr uint32_t kDefaultSettleMs = 200;
constexpr uint32_t kMaxSettleMs = 60000;
constexpr uint32_t kMaxAverage = 100;

enum class LogFormat { None, Csv, Json };

struct Reference {
  bool first = false;  // the first reading of the run is the white
  Xyz white{0.0, 0.0, 0.0};
};

struct ReadOptions {
  Command command = Command::None;
  uint16_t productId = 0;
  std::optional<int32_t> calibration;
  LogFormat format = LogFormat::None;
  bool quiet = false;
  bool stopOnError = false;
  bool ambient = false;  // watch the ambient-light level instead of X, Y, Z
  bool help = false;     // --help: the usage (of the command, when one is named before it)
  bool version = false;  // --version: zel-read's version and the library it runs with
  std::optional<uint32_t> count;
  std::optional<uint32_t> intervalMs;
  std::optional<Reference> reference;  // white and target at once
  std::optional<Reference> white;      // --white: the white of CIELAB only
  std::optional<Xyz> target;           // --target: CIEDE2000 is from this colour
  bool uvDiagram = false;              // plot --diagram uv: CIE 1976 u'v' in place of CIE 1931 xy
  std::string output;  // --output FILE: the log (xyz, watch) or the picture (plot); "-" is standard output
  // The files named after the command: plot's log, the measurement files
  // of profile and verify (one) and ccmx (the reference's, then this
  // instrument's), patches' chart and serve's --patches; help's command.
  std::vector<std::string> inputs;
  std::string description;  // --description: the profile's, or the display a correction is for
  bool allPatches = false;  // verify --all: every patch among the largest differences
  std::string technology;   // ccmx --technology: what the display is built with
  std::string refresh;      // ccmx --refresh: "YES" or "NO" as the file keeps it; empty when not given
  std::string profile;      // verify --profile: an ICC file or "srgb" (the default)
  std::string ccmx;         // --ccmx FILE: the correction every reading goes through
  std::optional<ReadingCorrection> correction;  // the file's matrix, loaded before the run
  std::optional<uint16_t> port;                 // serve --port: the loopback port (default: a free one)
  bool openBrowser = false;                     // serve --open: the desktop's browser on the page
  bool calibrateWindow = false;                 // serve --calibrate: the patch window calibrates the display
  // chart and patches: the file -o writes (.ti1, .ti3), not a log.
  std::string fileOutput;
  uint32_t chartPatches = kDefaultChartPatches;
  uint32_t chartGreys = kDefaultChartGreys;
  uint32_t chartSeed = kDefaultChartSeed;
  uint32_t chartBits = kDefaultChartBits;  // chart --bits: the display path's
  // profile --calibration: a .cal whose curves go into the vcgt tag; verify's:
  // the .cal whose targets the measurement is checked against.
  std::string calibrationFile;
  // calibrate's targets, as given (checked before the instrument starts).
  std::string calibrationWhite = "D65";
  std::string toneCurve = "2.2";
  std::string luminance = "native";
  bool targetsGiven = false;  // any of the three: verify checks the measurement against them
  std::string quality = "medium";
  bool meterWhite = false;  // serve --white named a white to adjust to (calibrationWhite), not X,Y,Z
  bool adjust = false;      // calibrate --adjust: the display's own controls first
  std::string copyright = "No copyright, use freely";  // profile --copyright
  uint32_t iccVersion = 4;                             // profile --icc-version
  bool lutProfile = false;                             // profile --type lut
  std::string showCommand;                             // --show-command: a program and its arguments, split at spaces
  uint32_t settleMs = kDefaultSettleMs;
  uint32_t showTimeoutMs = kDefaultShowTimeoutMs;  // --show-timeout: the show command's time
  uint32_t average = 1;                            // readings per patch
  bool resume = false;
  std::shared_ptr<const PatchPlan> plan;  // patches' and serve --patches', settled before the run
};

constexpr uint32_t kDefaultIntervalMs = 1000;

}  // namespace zel::tools
