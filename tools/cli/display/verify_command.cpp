// zel-read verify: a display's measurement against the profile it should
// follow, as text and, with --output, as a picture: SVG, PNG or PDF, or an
// HTML page that holds the text and the picture.
#include <cstdio>
#include <memory>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/display/measurement_input.h"
#include "tools/display/report/verification_picture.h"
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
  const std::string title = input + " against " + against;
  const std::string report =
      display::verificationReport(*verification, options.allPatches ? verification->patches.size() : kWorstListed);
  // The picture first: a reader of the text that stops early (a pipe into
  // head) ends zel-read before the rest is printed.
  if (!options.output.empty()) {
    const std::string picture =
        display::verificationPicture(*verification, display::gamutPoints(*measurement, **profile), title);
    const Outcome<void> written = writePicture(
        options.output, verifyPictureFormat(options.output).value_or(VerifyFormat::Svg), picture, title, report);
    if (!written) {
      std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.output.c_str(), written.error.c_str());
      return kExitFailed;
    }
  }
  std::printf("%s\n%s", title.c_str(), report.c_str());
  return kExitOk;
}

}  // namespace zel::tools
