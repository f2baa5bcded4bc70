// zel-read verify: a display's measurement against the profile it should
// follow and against the targets it was calibrated to, as text and, with
// --output, as a picture: SVG, PNG or PDF, or an HTML page that holds the
// text and the picture.
#include <cstdio>
#include <memory>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/display/measurement_input.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/report/verification_picture.h"
#include "tools/display/verify/calibration_verification.h"
#include "tools/display/verify/display_verification.h"
#include "tools/display/verify/verification_report.h"
#include "tools/platform/files.h"
#include "tools/plot/plot_geometry.h"
#include "tools/plot/plot_render.h"

namespace zel::tools {

namespace {

using ProfileHandle = std::shared_ptr<const display::ProfileColours>;

Outcome<ProfileHandle> profileNamed(const std::string& name) {
  if (name.empty() || name == "srgb") return display::ProfileColours::sRgb();
  return display::ProfileColours::fromFile(name);
}

// The largest differences listed unless --all.
constexpr std::size_t kWorstListed = 20;

// One file that needs nothing else: the text as it is printed, then the
// picture inline.
std::string htmlPage(const std::string& title, const std::string& report, const std::string& svg) {
  const std::size_t start = svg.find("<svg");
  const std::string inlineSvg = start == std::string::npos ? svg : svg.substr(start);
  return "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>" + plot::escaped(title) +
         "</title>\n</head>\n<body>\n<pre>" + plot::escaped(title + "\n" + report) + "</pre>\n" + inlineSvg +
         "\n</body>\n</html>\n";
}

Outcome<void> writePicture(const std::string& path, VerifyFormat format, const std::string& svg,
                           const std::string& title, const std::string& report) {
  switch (format) {
    case VerifyFormat::Png:
      return writeRenderedSvg(path, svg, RenderedFormat::Png);
    case VerifyFormat::Pdf:
      return writeRenderedSvg(path, svg, RenderedFormat::Pdf);
    case VerifyFormat::Html:
      return writeWholeFile(path, htmlPage(title, report, svg));
    case VerifyFormat::Svg:
      break;
  }
  return writeWholeFile(path, svg);
}

// The calibration's targets, from its file or from the options, and how
// the report names them.
struct CheckedTargets {
  display::CalibrationTargets targets;
  display::TargetTexts given;
  std::string source;  // the file's name, empty for the options
};

Outcome<CheckedTargets> targetsToCheck(const ReadOptions& options) {
  if (options.calibrationFile.empty()) {
    const display::TargetTexts given{options.calibrationWhite, options.toneCurve, options.luminance};
    const Outcome<display::CalibrationTargets> targets =
        display::parseCalibrationTargets(given, {"--white", "--tone-curve", "--luminance"});
    if (!targets) return failure<CheckedTargets>(targets.error);
    return success(CheckedTargets{*targets, given, ""});
  }
  const Outcome<display::CalibrationFile> file = display::readCalibration(options.calibrationFile);
  if (!file) return failure<CheckedTargets>(file.error);
  const Outcome<display::CalibrationTargets> targets = display::recordedTargets(*file, options.calibrationFile);
  if (!targets) {
    return failure<CheckedTargets>(targets.error +
                                   "; give the targets as --white, --tone-curve and --luminance "
                                   "instead of --calibration");
  }
  return success(
      CheckedTargets{*targets, {file->targetWhite, file->toneCurve, file->targetLuminance}, options.calibrationFile});
}

// What the title says the measurement is checked against.
std::string againstText(const ReadOptions& options, bool profile, const std::optional<CheckedTargets>& targets) {
  std::string text = profile ? (options.profile.empty() ? std::string("srgb") : options.profile) : "";
  if (!targets) return text;
  const std::string calibration = !targets->source.empty()
                                      ? targets->source
                                      : "white " + targets->given.white + ", tone curve " + targets->given.curve +
                                            ", luminance " + targets->given.luminance;
  return text.empty() ? calibration : text + " and " + calibration;
}

int failed(const std::string& what) {
  std::fprintf(stderr, "zel-read: %s\n", what.c_str());
  return kExitFailed;
}

}  // namespace

int runVerify(const ReadOptions& options) {
  const std::string& input = options.inputs[0];
  if (!options.output.empty()) {
    if (const Outcome<void> apart = outputApartFrom(options.output, options.inputs, "measurement"); !apart)
      return refusedOutput(apart);
    if (const Outcome<void> apart = outputApartFrom(options.output, {options.profile}, "profile"); !apart)
      return refusedOutput(apart);
    if (const Outcome<void> apart = outputApartFrom(options.output, {options.calibrationFile}, "calibration"); !apart)
      return refusedOutput(apart);
  }
  // Calibration targets alone check the calibration only; a profile named
  // beside them adds its comparison, and without targets there is always
  // one (sRGB's by default).
  const bool checksCalibration = options.targetsGiven || !options.calibrationFile.empty();
  const bool checksProfile = !checksCalibration || !options.profile.empty();
  std::optional<CheckedTargets> targets;
  if (checksCalibration) {
    Outcome<CheckedTargets> checked = targetsToCheck(options);
    if (!checked) return failed(checked.error);
    targets = std::move(*checked.value);
  }
  const Outcome<display::Measurement> measurement = readCompleteMeasurement(input);
  if (!measurement) return refusedMeasurement(measurement);

  std::string report;
  ProfileHandle profile;
  std::optional<display::Verification> verification;
  if (checksProfile) {
    const Outcome<ProfileHandle> named = profileNamed(options.profile);
    if (!named) return failed(named.error);
    profile = *named;
    const Outcome<display::Verification> checked = display::verifyDisplay(*measurement, *profile);
    if (!checked) return failed(input + ": " + checked.error);
    verification = *checked;
    report +=
        display::verificationReport(*verification, options.allPatches ? verification->patches.size() : kWorstListed);
  }
  std::optional<display::CalibrationVerification> calibration;
  if (targets) {
    const Outcome<display::CalibrationVerification> checked =
        display::verifyCalibration(*measurement, targets->targets);
    if (!checked) return failed(input + ": " + checked.error);
    calibration = *checked;
    report += display::calibrationReport(*calibration, targets->given, targets->source);
  }
  const std::string title = input + " against " + againstText(options, checksProfile, targets);
  // The picture first: a reader of the text that stops early (a pipe into
  // head) ends zel-read before the rest is printed.
  if (!options.output.empty()) {
    const display::GamutPoints gamut = profile ? display::gamutPoints(*measurement, *profile) : display::GamutPoints{};
    const std::string picture = display::verificationPicture(
        {verification ? &*verification : nullptr, profile ? &gamut : nullptr, calibration ? &*calibration : nullptr},
        title);
    const Outcome<void> written = writePicture(
        options.output, verifyPictureFormat(options.output).value_or(VerifyFormat::Svg), picture, title, report);
    if (!written) return failed("cannot write " + options.output + ": " + written.error);
  }
  std::printf("%s\n%s", title.c_str(), report.c_str());
  return kExitOk;
}

}  // namespace zel::tools
