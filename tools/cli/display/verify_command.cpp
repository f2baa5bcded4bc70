// zel-read verify: a display's measurement against the profile it should
// follow, as text and, with --output, as an SVG picture.
#include <cstdio>
#include <memory>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/display/measurement_input.h"
#include "tools/display/report/verification_picture.h"
#include "tools/display/verify/display_verification.h"
#include "tools/display/verify/verification_report.h"
#include "tools/platform/files.h"

namespace zel::tools {

namespace {

using ProfileHandle = std::shared_ptr<const display::ProfileColours>;

Outcome<ProfileHandle> profileNamed(const std::string& name) {
  if (name.empty() || name == "srgb") return display::ProfileColours::sRgb();
  return display::ProfileColours::fromFile(name);
}

}  // namespace

int runVerify(const ReadOptions& options) {
  const std::string& input = options.inputs[0];
  if (!options.output.empty()) {
    if (const Outcome<void> apart = outputApartFrom(options.output, options.inputs, "measurement"); !apart)
      return refusedOutput(apart);
    if (const Outcome<void> apart = outputApartFrom(options.output, {options.profile}, "profile"); !apart)
      return refusedOutput(apart);
  }
  const Outcome<display::Measurement> measurement = readCompleteMeasurement(input);
  if (!measurement) return refusedMeasurement(measurement);
  const Outcome<ProfileHandle> profile = profileNamed(options.profile);
  if (!profile) {
    std::fprintf(stderr, "zel-read: %s\n", profile.error.c_str());
    return kExitFailed;
  }
  const Outcome<display::Verification> verification = display::verifyDisplay(*measurement, **profile);
  if (!verification) {
    std::fprintf(stderr, "zel-read: %s: %s\n", input.c_str(), verification.error.c_str());
    return kExitFailed;
  }
  const std::string against = options.profile.empty() ? std::string("srgb") : options.profile;
  std::printf("%s against %s\n%s", input.c_str(), against.c_str(),
              display::verificationReport(*verification, verification->patches.size()).c_str());
  if (options.output.empty()) return kExitOk;
  const std::string picture = display::verificationPicture(*verification, display::gamutPoints(*measurement, **profile),
                                                           input + " against " + against);
  if (const Outcome<void> written = writeWholeFile(options.output, picture); !written) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.output.c_str(), written.error.c_str());
    return kExitFailed;
  }
  return kExitOk;
}

}  // namespace zel::tools
