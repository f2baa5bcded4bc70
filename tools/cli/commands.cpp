// zel-read's commands, one row each: what the help says of it, the files
// and options it takes, what it needs, how it takes Ctrl-C and what runs
// it. A new command is a row here and the function its row names.
#include "tools/cli/commands.h"

#include <cstdio>

#include "text/printable_text.h"
#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/adjustment_view.h"
#include "tools/cli/display/calibrate_command.h"
#include "tools/cli/display/chart_command.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/display/patches_command.h"
#include "tools/cli/list/list_command.h"
#include "tools/cli/readings/reading_commands.h"
#include "tools/cli/readings/watch_command.h"
#include "tools/cli/serve/serve_command.h"
#include "tools/cli/session/instrument_session.h"
#include "tools/plot/xy_plot.h"
#include "zel_config.h"

namespace zel::tools {

namespace {

using O = Option;

// An option as this command takes it, in its own words.
constexpr OptionUse as(Option option, const char* help) { return OptionUse{option, false, Option::Help, help}; }
// serve's options of the patch window, taken only with --patches CHART.
constexpr OptionUse patchWindow(Option option, const char* help = nullptr) {
  return OptionUse{option, true, Option::PatchChart, help};
}
// serve's options of the calibration in the patch window, taken only with
// --calibrate.
constexpr OptionUse calibrateWindow(Option option, const char* help = nullptr) {
  return OptionUse{option, true, Option::CalibrateWindow, help};
}

constexpr const char* kLogOutput =
    "write the log to FILE (CSV unless --json) and show the readings on the screen; - is standard output (as --csv "
    "or --json)";

// --target is measured under a white that --white names (serve alone
// takes the target itself as the white).
Outcome<void> checkTarget(const ReadOptions& options) {
  if (options.target && !options.white)
    return failure<void>("--target needs --white: the white its CIELAB is relative to");
  return success();
}

Outcome<void> checkPlot(const ReadOptions& options) {
  if (options.inputs.empty()) return failure<void>("plot needs a log file (CSV or JSON from zel-read)");
  if (options.output.empty()) return failure<void>("plot needs --output FILE.svg, FILE.png or FILE.pdf (or -o FILE)");
  return success();
}

Outcome<void> checkProfile(const ReadOptions& options) {
  if (options.inputs.empty()) return failure<void>("profile needs a measurement file (.ti3)");
  if (options.output.empty() || options.output == "-")
    return failure<void>("profile needs --output FILE.icc (or -o FILE)");
  return success();
}

Outcome<void> checkCcmx(const ReadOptions& options) {
  if (options.inputs.size() < 2)
    return failure<void>("ccmx needs two measurement files: the reference instrument's .ti3, then this one's");
  if (options.output.empty() || options.output == "-")
    return failure<void>("ccmx needs --output FILE.ccmx (or -o FILE)");
  return success();
}

Outcome<void> checkVerify(const ReadOptions& options) {
  if (options.inputs.empty()) return failure<void>("verify needs a measurement file (.ti3)");
  if (!options.calibrationFile.empty() && options.targetsGiven)
    return failure<void>(
        "verify takes the calibration's targets from --calibration DESK.cal or from --white, --tone-curve and "
        "--luminance, not from both");
  if (options.output == "-") return failure<void>("verify's --output is the SVG picture's file, not -");
  if (!options.output.empty() && !verifyPictureFormat(options.output))
    return failure<void>("verify's --output is FILE.svg, FILE.png, FILE.pdf or FILE.html, not '" +
                         text::printableText(options.output) + "'");
  return success();
}

Outcome<void> checkChart(const ReadOptions& options) {
  if (options.fileOutput.empty()) return failure<void>("chart needs --output CHART.ti1 (or -o CHART.ti1)");
  return success();
}

Outcome<void> checkPatches(const ReadOptions& options) {
  if (options.inputs.empty()) return failure<void>("patches needs a chart file (CHART.ti1)");
  if (options.fileOutput.empty()) return failure<void>("patches needs --output MEASURED.ti3 (or -o MEASURED.ti3)");
  return success();
}

// serve with --patches measures a chart, as patches does, and without it
// reads continuously.
Outcome<void> checkServe(const ReadOptions& options) {
  if (options.calibrateWindow) {
    if (!options.inputs.empty()) return failure<void>("serve takes --patches CHART or --calibrate, not both");
    if (options.intervalMs)
      return failure<void>("--interval does not apply to serve --calibrate: each grey is read once it is shown");
    if (options.fileOutput.empty() || options.fileOutput == "-")
      return failure<void>("serve --calibrate needs --output DESK.cal (or -o DESK.cal)");
    // The greys are shown as they are: the loop finds the curves.
    if (!options.calibrationFile.empty())
      return failure<void>("--calibration is a record 0 to 3 for serve --calibrate, not a calibration file");
    return success();
  }
  if (options.inputs.empty()) return success();
  if (options.intervalMs)
    return failure<void>("--interval does not apply to serve --patches: each patch is read once it is shown");
  if (options.fileOutput.empty())
    return failure<void>("serve --patches needs --output MEASURED.ti3 (or -o MEASURED.ti3)");
  return success();
}

Outcome<void> checkHelp(const ReadOptions& options) {
  if (!options.inputs.empty() && zelReadCommands().named(options.inputs.front()) == nullptr)
    return failure<void>("unknown command '" + options.inputs.front() + "'");
  return success();
}

int runHelp(const ReadOptions& options) {
  const CommandTable& commands = zelReadCommands();
  const uint16_t productId = static_cast<uint16_t>(ZEL_CONFIG_DEFAULT_PRODUCT_ID);
  const std::string text = options.inputs.empty() ? readUsage(commands, productId)
                                                  : commandUsage(*commands.named(options.inputs.front()), productId);
  std::fputs(text.c_str(), stdout);
  return kExitOk;
}

// The meter's aim (a white, a luminance, a profile) is checked before the
// instrument starts.
Outcome<void> settleServe(ReadOptions& options) {
  if (options.calibrateWindow) return settleCalibration(options);
  if (!options.inputs.empty()) return settlePatchPlan(options);
  const Outcome<MeterAim> aim = meterAimOf(options);
  return aim ? success() : failure<void>(aim.error);
}

int runPlotCommand(const ReadOptions& options) {
  return runPlot(options.inputs.front(), options.output, options.uvDiagram ? Diagram::UvPrime : Diagram::Xy);
}

const CommandRow kCommands[] = {
    {Command::Help,
     "help",
     "[COMMAND]",
     1,
     false,
     {},
     kNeedsNothing,
     CtrlC::Ends,
     "this list, or the command's own usage, options and an example",
     "zel-read help xyz",
     checkHelp,
     nullptr,
     runHelp,
     nullptr},
    {Command::Info,
     "info",
     "",
     0,
     false,
     {{O::ProductId}, {O::Json}},
     kNeedsInstrument,
     CtrlC::Ends,
     "model and identification text of the instrument",
     "zel-read info --json",
     nullptr,
     nullptr,
     nullptr,
     [](const InstrumentSession& s) { return runInfo(s.options, s.info); }},
    {Command::Xyz,
     "xyz",
     "",
     0,
     false,
     {{O::ProductId},
      {O::Calibration},
      {O::Json},
      {O::Csv},
      {O::Quiet},
      {O::StopOnError},
      {O::Count},
      {O::Interval},
      {O::Reference},
      {O::White},
      {O::Target},
      as(O::Output, kLogOutput),
      {O::Ccmx}},
     kNeedsInstrument,
     CtrlC::EndsTheRun,
     "one reading (or --count N): X, Y, Z, luminance, chromaticity, correlated colour temperature and Duv, CIELAB "
     "and CIEDE2000 from a --reference; a series ends with its statistics",
     "zel-read xyz --count 10 --reference first -o readings.csv",
     checkTarget,
     nullptr,
     nullptr,
     [](const InstrumentSession& s) { return runXyz(s.options, s.output, s.clock); }},
    {Command::Ambient,
     "ambient",
     "",
     0,
     false,
     {{O::ProductId}, {O::Json}, {O::Csv}},
     kNeedsInstrument,
     CtrlC::Ends,
     "the ambient-light level (16-bit, no unit)",
     "zel-read ambient",
     nullptr,
     nullptr,
     nullptr,
     [](const InstrumentSession& s) { return runAmbient(s.options, s.output, s.clock); }},
    {Command::Watch,
     "watch",
     "",
     0,
     false,
     {{O::ProductId},
      {O::Calibration},
      {O::Json},
      {O::Csv},
      {O::Quiet},
      {O::StopOnError},
      {O::Ambient},
      {O::Interval},
      {O::Reference},
      {O::White},
      {O::Target},
      as(O::Output, kLogOutput),
      {O::Ccmx}},
     kNeedsInstrument,
     CtrlC::EndsTheRun,
     "reads until Ctrl-C, every --interval MS; on a terminal it redraws in place, piped it prints one line per "
     "reading; --ambient watches the ambient-light level instead",
     "zel-read watch --interval 500 --white first",
     checkTarget,
     nullptr,
     nullptr,
     [](const InstrumentSession& s) { return runWatch(s.options, s.output, s.clock); }},
    {Command::Plot,
     "plot",
     "LOG",
     1,
     false,
     {as(O::Output, "the picture: SVG, or PNG or PDF for FILE.png or FILE.pdf"), {O::Diagram}},
     kNeedsNothing,
     CtrlC::Ends,
     "draws a CSV or JSON log of xyz or watch as an SVG picture (PNG or PDF for -o FILE.png or FILE.pdf, through "
     "rsvg-convert): the CIE 1931 xy diagram (--diagram uv: CIE 1976 u'v') and, over time, Y and the chromaticity "
     "change",
     "zel-read plot readings.csv -o readings.svg",
     checkPlot,
     nullptr,
     runPlotCommand,
     nullptr},
    {Command::Profile,
     "profile",
     "TI3",
     1,
     false,
     {as(O::Output, "the ICC profile written (FILE.icc)"),
      as(O::Description, "the profile's description, UTF-8 (default: the output file's name)"),
      {O::Copyright},
      {O::IccVersion},
      {O::ProfileType},
      {O::CalibrationFile}},
     kNeedsLittleCms,
     CtrlC::Ends,
     "an ICC display profile (matrix and tone curves; --type lut adds lookup tables) from a measurement, to --output "
     "FILE.icc; prints its fit to the measurement (CIEDE2000 average and maximum, through the profile) and the "
     "display's gamut against sRGB, Adobe RGB, DCI-P3 and "
     "Rec. 2020 (u'v' area covered, CIELAB volume)",
     "zel-read profile measured.ti3 -o display.icc",
     checkProfile,
     nullptr,
     runProfile,
     nullptr},
    {Command::Ccmx,
     "ccmx",
     "REF TI3",
     2,
     false,
     {as(O::Output, "the correction matrix written (FILE.ccmx)"),
      as(O::Description, "the display the matrix is for"),
      {O::Technology},
      {O::Refresh}},
     kNeedsLittleCms,
     CtrlC::Ends,
     "the correction matrix that takes this instrument's readings (TI3) to the reference instrument's (REF) of the "
     "same chart on the same display, to --output FILE.ccmx; prints each patch's remaining CIEDE2000",
     "zel-read ccmx reference.ti3 measured.ti3 -o display.ccmx",
     checkCcmx,
     nullptr,
     runCcmx,
     nullptr},
    {Command::Verify,
     "verify",
     "TI3",
     1,
     false,
     {as(O::Output,
         "the picture of the verification: SVG, PNG or PDF, or HTML (the text and the picture in one file) "
         "for FILE.png, FILE.pdf or FILE.html"),
      as(O::Profile,
         "the profile the display is expected to follow, an ICC file or srgb (default srgb; with calibration "
         "targets, none unless given)"),
      {O::All},
      as(O::CalibrationFile,
         "the calibration (.cal) the display was measured through: its greys and white are checked against the "
         "targets it records (white, tone curve, luminance)"),
      as(O::CalibrationWhite, "instead of --calibration: the target white, as calibrate takes it (default D65)"),
      as(O::ToneCurve,
         "instead of --calibration: the target tone curve, as calibrate takes it (default 2.2; BT.1886 with the "
         "measured black)"),
      as(O::Luminance, "instead of --calibration: the white's target luminance in cd/m2 (default native: none)")},
     kNeedsLittleCms,
     CtrlC::Ends,
     "a measurement against the display's profile (--profile): CIEDE2000 per patch, average, 95th percentile, "
     "maximum; grey balance and gamma; the white; contrast; against a calibration's targets (--calibration "
     "DESK.cal, or --white, --tone-curve and --luminance): the white's CIEDE2000, Delta u'v' and luminance from "
     "the target, each grey's luminance against the tone curve, its gamma and its Delta u'v' from the target "
     "white; with --output, a picture of them (SVG, PNG, PDF or HTML)",
     "zel-read verify measured.ti3 --profile display.icc -o report.svg",
     checkVerify,
     nullptr,
     runVerify,
     nullptr},
    {Command::List,
     "list",
     "",
     0,
     false,
     {},
     kNeedsNothing,
     CtrlC::Ends,
     "every attached instrument: its bus, address and product ID, and whether this user may open it",
     "zel-read list",
     nullptr,
     nullptr,
     runListCommand,
     nullptr},
    {Command::Chart,
     "chart",
     "",
     0,
     true,
     {as(O::Output, "the chart written (CHART.ti1)"), {O::PatchCount}, {O::Greys}, {O::Seed}, {O::Bits}},
     kNeedsLittleCms,
     CtrlC::Ends,
     "writes a display chart (-o CHART.ti1): white, black, a grey ramp and a ramp of each primary, then fill "
     "patches spread over the RGB cube, the same for the same --seed",
     "zel-read chart --patches 64 -o chart.ti1",
     checkChart,
     nullptr,
     runChart,
     nullptr},
    {Command::Serve,
     "serve",
     "",
     0,
     true,
     {{O::ProductId},
      {O::Calibration},
      {O::Interval},
      {O::MeterWhite},
      {O::Target},
      as(O::Luminance,
         "the luminance the white is adjusted to, in cd/m2: the page shows the reading's as a "
         "percentage of it (default native: none)"),
      as(O::Profile,
         "the display's profile, an ICC file or srgb: its red, green and blue give the page's gain "
         "bars"),
      {O::Ccmx},
      {O::Port},
      {O::Open},
      {O::PatchChart},
      patchWindow(O::Output,
                  "the measurement written (MEASURED.ti3) at the end; each patch goes into "
                  "MEASURED.ti3.journal as it is measured"),
      patchWindow(O::ShowCommand),
      patchWindow(O::ShowTimeout),
      patchWindow(O::Settle),
      patchWindow(O::Average),
      patchWindow(O::Resume),
      {O::CalibrateWindow},
      calibrateWindow(O::Output, "the calibration written (DESK.cal), once its curves are done"),
      calibrateWindow(O::CalibrationWhite),
      calibrateWindow(O::ToneCurve),
      calibrateWindow(O::Luminance),
      calibrateWindow(O::Quality),
      calibrateWindow(O::Settle),
      calibrateWindow(O::Average),
      calibrateWindow(O::Description, "the calibration's description (default: Display calibration)")},
     kNeedsInstrument | kNeedsWebServer,
     CtrlC::EndsTheRun,
     "reads continuously and shows the readings on a page in the browser, on this computer only (127.0.0.1): the "
     "address with its token is printed; --open starts the browser on it; with --patches CHART -o MEASURED.ti3 the "
     "page is the patch window instead: each patch fills it, and is measured as patches measures it once the page "
     "has painted it; with --calibrate -o DESK.cal the patch window calibrates the display as calibrate does, each "
     "grey painted by the page (these two need LittleCMS)",
     "zel-read serve --open",
     checkServe,
     settleServe,
     nullptr,
     [](const InstrumentSession& s) { return runServe(s.options, s.options.plan.get(), s.info, s.clock); }},
    {Command::Patches,
     "patches",
     "CHART",
     1,
     true,
     {{O::ProductId},
      {O::Calibration},
      as(O::Output,
         "the measurement written (MEASURED.ti3) at the end; each patch goes into "
         "MEASURED.ti3.journal as it is measured"),
      {O::Ccmx},
      {O::ShowCommand},
      {O::ShowTimeout},
      {O::Settle},
      {O::Average},
      {O::Resume}},
     kNeedsInstrument | kNeedsLittleCms,
     CtrlC::EndsTheRun,
     "measures each patch of a chart (-o MEASURED.ti3), each shown first by --show-command; progress on a terminal; "
     "Ctrl-C or a failed reading keeps the patches measured so far, and --resume measures the rest",
     "zel-read patches chart.ti1 -o measured.ti3 --show-command 'zel-emulate show'",
     checkPatches,
     settlePatchPlan,
     nullptr,
     [](const InstrumentSession& s) { return runPatches(s.options, *s.options.plan, s.info, s.clock); }},
    {Command::Calibrate,
     "calibrate",
     "",
     0,
     true,
     {{O::ProductId},
      {O::Calibration},
      as(O::Output, "the calibration written (DESK.cal), once its curves are done"),
      {O::Ccmx},
      {O::CalibrationWhite},
      {O::ToneCurve},
      {O::Luminance},
      {O::Quality},
      as(O::ShowCommand,
         "runs CMD with a grey's (or a primary's) R, G and B (0 to 1) added as three arguments before "
         "each reading; split at spaces, no shell; a non-zero exit stops the run"),
      {O::ShowTimeout},
      {O::Settle},
      {O::Average},
      as(O::Description, "the calibration's description (default: Display calibration)"),
      {O::Adjust},
      as(O::Profile,
         "with --adjust, the display's profile, an ICC file or srgb: its red, green and blue give "
         "the gains, in place of reading them first")},
     kNeedsInstrument | kNeedsLittleCms,
     CtrlC::EndsTheRun,
     "calibrates the display: reads its black, primaries and white, then shows greys from black to white through "
     "--show-command and refines a curve per channel pass by pass until each grey has the target white's "
     "chromaticity and the tone curve's luminance (below 8 % the greys blend smoothly to the display's own black, "
     "whose colour curves cannot change); progress on standard error; -o DESK.cal is written only once the curves "
     "are done",
     "zel-read calibrate -o desk.cal --white D65 --show-command 'zel-emulate show'",
     nullptr,
     settleCalibration,
     nullptr,
     [](const InstrumentSession& s) { return runCalibrate(s.options, s.info, s.clock); }},
    {Command::Calibration,
     "calibration",
     "load FILE|clear|show",
     2,
     false,
     {as(O::Output, "the X11 output (or Windows display) only, by its name; default: every one that shows something")},
     kNeedsLittleCms,
     CtrlC::Ends,
     "the graphics card's ramps: load puts a calibration's curves (a .cal, or a profile's vcgt tag) into every "
     "display's gamma ramps (on X11 through XRandR, on Windows through SetDeviceGammaRamp), clear puts a linear ramp "
     "back, show summarises the ramps loaded now",
     "zel-read calibration load desk.cal",
     checkCalibrationCommand,
     nullptr,
     runCalibrationCommand,
     nullptr},
};

}  // namespace

const CommandTable& zelReadCommands() {
  static const CommandTable table{kCommands, sizeof kCommands / sizeof kCommands[0]};
  return table;
}

}  // namespace zel::tools
