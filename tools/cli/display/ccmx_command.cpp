// zel-read ccmx: the correction matrix from this instrument's measurement
// of a chart to the reference instrument's of the same chart, and what is
// left of each patch's difference once corrected.
#include <cstdio>

#include "text/printable_text.h"
#include "tools/cli/core/exit_status.h"
#include "tools/cli/display/display_commands.h"
#include "tools/cli/display/measurement_input.h"
#include "tools/display/cgats/correction_file.h"
#include "tools/display/correction/correction_fit.h"

namespace zel::tools {

namespace {

std::string nameOr(const std::string& name, const char* otherwise) { return name.empty() ? otherwise : name; }

void printFit(const display::CorrectionFit& fit) {
  std::printf("matrix (reference = matrix x this instrument):\n");
  for (const auto& row : fit.matrix.m) std::printf("  %12.6f %12.6f %12.6f\n", row[0], row[1], row[2]);
  std::printf("residual per patch (corrected minus reference, cd/m2; Delta E 2000):\n");
  double sum = 0.0;
  double maximum = 0.0;
  for (const display::PatchResidual& r : fit.residuals) {
    std::printf("  %-8s %10.4f %10.4f %10.4f  %.3f\n", text::printableText(r.id).c_str(), r.difference.X,
                r.difference.Y, r.difference.Z, r.deltaE);
    sum += r.deltaE;
    if (r.deltaE > maximum) maximum = r.deltaE;
  }
  const double average = fit.residuals.empty() ? 0.0 : sum / static_cast<double>(fit.residuals.size());
  std::printf("Delta E 2000 after correction: average %.3f, maximum %.3f\n", average, maximum);
}

}  // namespace

int runCcmx(const ReadOptions& options) {
  if (const Outcome<void> apart = outputApartFrom(options.output, options.inputs, "measurement"); !apart)
    return refusedOutput(apart);
  const Outcome<display::Measurement> reference = readCompleteMeasurement(options.inputs[0]);
  if (!reference) return refusedMeasurement(reference);
  const Outcome<display::Measurement> measured = readCompleteMeasurement(options.inputs[1]);
  if (!measured) return refusedMeasurement(measured);
  const Outcome<display::CorrectionFit> fit = display::fitCorrection(*reference, *measured);
  if (!fit) {
    std::fprintf(stderr, "zel-read: no correction from %s to %s: %s\n", options.inputs[1].c_str(),
                 options.inputs[0].c_str(), fit.error.c_str());
    return kExitFailed;
  }
  const display::CorrectionMatrix correction{fit->matrix,
                                             nameOr(measured->instrument, "unknown instrument"),
                                             nameOr(options.description, "unnamed display"),
                                             nameOr(reference->instrument, "unknown instrument"),
                                             options.technology,
                                             options.refresh};
  const Outcome<void> written = display::writeCorrection(correction, options.output);
  if (!written) {
    std::fprintf(stderr, "zel-read: cannot write %s: %s\n", options.output.c_str(), written.error.c_str());
    return kExitFailed;
  }
  std::printf("correction: %s (%s to %s on %s)\n", options.output.c_str(),
              text::printableText(correction.instrument).c_str(), text::printableText(correction.reference).c_str(),
              text::printableText(correction.display).c_str());
  printFit(*fit);
  return kExitOk;
}

}  // namespace zel::tools
