// zel-read's commands that take a set number of readings: ambient, and xyz
// with its series, progress and statistics.
#include "tools/cli/readings/reading_commands.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/session/cadence.h"
#include "tools/cli/session/failure_report.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/cli/session/progress_line.h"
#include "tools/cli/session/series_wait.h"
#include "tools/reading/read_format.h"
#include "tools/reading/reading_text.h"
#include "tools/reading/statistics.h"
#include "tools/terminal/terminal.h"

namespace zel::tools {

int runAmbient(const ReadOptions& options, RunOutput& output, const RunClock& clock) {
  InstrumentReader reader(options, clock);
  const Reading reading = reader.take();
  output.row(reading, Quantity::Ambient);
  if (reading.failure) {
    describeFailure(*reading.failure, stepText(reading.failure->step));
    return kExitFailed;
  }
  if (output.showsText()) std::printf("ambient: %u\n", static_cast<unsigned>(*reading.ambient));
  return kExitOk;
}

int runXyz(const ReadOptions& options, RunOutput& output, const RunClock& clock) {
  const uint32_t count = options.count.value_or(1);
  const uint32_t intervalMs = options.intervalMs.value_or(kDefaultIntervalMs);
  // --quiet shows X, Y, Z alone and no statistics: unless a log holds
  // them, no reading needs its CCT or CIELAB.
  const Derivation derivation = output.quiet() && !output.logs() ? Derivation::UpToChromaticity : Derivation::All;
  InstrumentReader reader(options, clock, derivation);
  SeriesStatistics statistics;
  // Progress for a series whose log goes to a file or a pipe, when a
  // person watches standard error.
  ProgressLine progress(count > 1 && output.logsAwayFromTerminal() && standardErrorShowsProgress());
  const int64_t seriesStart = clock.milliseconds();
  Cadence cadence(seriesStart, intervalMs);
  bool stopped = false;
  for (uint32_t n = 1; n <= count && !interrupted() && !output.lost(); ++n) {
    bool late = false;
    if (n > 1) {
      late = waitForNext(cadence, clock, true, &progress, false);
      if (interrupted()) break;
    }
    Reading reading = reader.take();
    reading.late = late;
    // A reading the interruption cut short is no reading of the series.
    if (interrupted() && reading.failure) break;
    statistics.add(reading);
    output.row(reading, Quantity::Xyz);
    progress.clear();
    const std::string progressNow =
        progressText(n, count, statistics.failed(), intervalMs, clock.milliseconds() - seriesStart);
    if (reading.failure) {
      const std::string what =
          count > 1 ? "reading " + std::to_string(n) + " of " + std::to_string(count) : stepText(reading.failure->step);
      describeFailure(*reading.failure, what);
      progress.show(progressNow);
      if (options.stopOnError) {
        stopped = true;
        break;
      }
      continue;
    }
    if (!output.showsText()) {
      progress.show(progressNow);
      continue;
    }
    if (output.quiet()) {
      std::printf("%s\n", quietLine(reading).c_str());
    } else {
      if (count > 1) std::printf("%sreading %u of %u at %s\n", n > 1 ? "\n" : "", n, count, reading.timestamp.c_str());
      std::printf("%s", readingBlock(reading, reader.white()).c_str());
    }
    // Each reading is visible as it is taken, also through a pipe.
    std::fflush(stdout);
    progress.show(progressNow);
  }
  progress.end();
  if (output.lost()) return kExitFailed;
  const bool cut = interrupted() && !stopped && statistics.readings() < count;
  if (cut) {
    std::fprintf(stderr, "zel-read: interrupted after %s of %u\n", countText(statistics.readings(), "reading").c_str(),
                 count);
  }
  if (count > 1 && !output.quiet()) {
    std::fprintf(output.textStream(), "%s%s", output.showsText() ? "\n" : "", statistics.table().c_str());
  }
  if (cut) return kExitInterrupted;
  return statistics.failed() > 0 ? kExitFailed : kExitOk;
}

}  // namespace zel::tools
