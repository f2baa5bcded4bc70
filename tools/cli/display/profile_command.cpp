// zel-read profile: an ICC display profile from a measurement, and how
// well it reproduces that measurement.
#include <cstdio>
#include <optional>

#include "text/printable_text.h"
#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/display/measurement_input.h"
#include "tools/display/cgats/calibration_file.h"
#include "tools/display/profile/display_profile.h"
#include "tools/display/verify/gamut_report.h"

namespace zel::tools {

namespace {}  // namespace

int runProfile(const ReadOptions& options) {
  const std::string& input = options.inputs[0];
  if (const Outcome<void> apart = outputApartFrom(options.output, options.inputs, "measurement"); !apart)
    return refusedOutput(apart);
  if (const Outcome<void> apart = outputApartFrom(options.output, {options.calibrationFile}, "calibration"); !apart)
    return refusedOutput(apart);
  const Outcome<display::Measurement> measurement = readCompleteMeasurement(input);
  if (!measurement) return refusedMeasurement(measurement);
  const display::ProfileText text{options.description.empty() ? fileStem(options.output) : options.description,
                                  options.copyright, static_cast<int>(options.iccVersion),
                                  options.lutProfile ? display::ProfileType::Lut : display::ProfileType::Matrix};
  std::optional<display::VideoCardCurves> curves;
  if (!options.calibrationFile.empty()) {
    const Outcome<display::CalibrationFile> calibration = display::readCalibration(options.calibrationFile);
    if (!calibration) {
      std::fprintf(stderr, "zel-read: %s\n", calibration.error.c_str());
      return kExitFailed;
    }
    curves = calibration->curves;
  }
  const Outcome<display::DisplayProfile> profile =
      display::makeDisplayProfile(*measurement, text, curves ? &*curves : nullptr);
  if (!profile) {
    std::fprintf(stderr, "zel-read: no profile from %s: %s\n", input.c_str(), profile.error.c_str());
    return kExitFailed;
  }
  const Outcome<void> written = display::writeProfile(*profile, options.output);
  if (!written) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.output.c_str(), written.error.c_str());
    return kExitFailed;
  }
  std::printf("profile: %s (\"%s\")\n", options.output.c_str(), text.description.c_str());
  if (options.lutProfile) std::puts("type: lut (A2B0 and B2A0 tables, and the matrix and tone curves)");
  std::printf("fit to %zu patches: Delta E 2000 average %.3f, maximum %.3f (sample %s)\n", measurement->patches.size(),
              profile->fit.averageDeltaE, profile->fit.maximumDeltaE,
              text::printableText(profile->fit.worstPatch).c_str());
  std::fputs(display::gamutReport(profile->gamut).c_str(), stdout);
  if (curves) std::printf("calibration: the curves of %s as the vcgt tag\n", options.calibrationFile.c_str());
  if (!measurement->luminanceKnown)
    std::printf("no luminance tag: %s does not give the white's cd/m2\n", input.c_str());
  return kExitOk;
}

}  // namespace zel::tools
