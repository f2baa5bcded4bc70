// zel-read watch: readings on a cadence until Ctrl-C, with the running
// statistics and the drift, on a screen redrawn in place on a terminal.
#include "tools/cli/readings/watch_command.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

#include "tools/cli/core/exit_status.h"
#include "tools/cli/readings/screen_redraw.h"
#include "tools/cli/readings/watch_settings.h"
#include "tools/cli/session/cadence.h"
#include "tools/cli/session/failure_report.h"
#include "tools/cli/session/instrument_reader.h"
#include "tools/cli/session/series_wait.h"
#include "tools/log/reading_log.h"
#include "tools/reading/reading_text.h"
#include "tools/reading/statistics.h"
#include "tools/terminal/terminal.h"
#include "tools/terminal/watch_screen.h"

namespace zel::tools {

int runWatch(const ReadOptions& options, RunOutput& output, const RunClock& clock) {
  const uint32_t intervalMs = options.intervalMs.value_or(kDefaultIntervalMs);
  const Quantity quantity = quantityOf(options);
  const bool redraw = output.showsText() && !options.quiet && standardOutputIsTerminal() && enableTerminalRedraw();
  if (redraw) catchResize();
  const WatchSettings settings = watchSettingsOf(options);
  InstrumentReader reader(options, clock);
  SeriesStatistics statistics;
  Drift drift;
  std::optional<Reading> latest;
  std::string lastFailure;
  ScreenRedraw screen;
  Cadence cadence(clock.milliseconds(), intervalMs);
  int status = kExitOk;
  bool late = false;
  while (!interrupted() && !output.lost()) {
    Reading reading = reader.take();
    reading.late = late;
    if (interrupted() && reading.failure) break;
    statistics.add(reading);
    output.row(reading, quantity);
    if (reading.failure) {
      const char* name = failureName(*reading.failure);
      lastFailure =
          std::string(", last: ") + (name != nullptr ? name : "unknown error") + " at " + reading.timestamp.substr(11);
      if (!redraw) describeFailure(*reading.failure, "reading " + std::to_string(statistics.readings()));
      if (options.stopOnError) {
        if (redraw) describeFailure(*reading.failure, "reading " + std::to_string(statistics.readings()));
        status = kExitFailed;
        break;
      }
    } else {
      latest = reading;
      drift.add(reading);
    }
    const auto draw = [&]() {
      screen.draw(watchLayout(settings, statistics, drift, latest, lastFailure));
      std::fflush(stdout);
    };
    if (redraw) {
      draw();
    } else if (output.showsText() && !reading.failure) {
      std::printf("%s\n", options.quiet && reading.derived ? quietLine(reading).c_str() : watchLine(reading).c_str());
    }
    std::fflush(stdout);
    // A late reading is not said over the redrawn screen.
    late = waitForNext(cadence, clock, !redraw, nullptr, redraw);
    // A resize while waiting redraws at once, at the new size.
    while (redraw && !interrupted() && resized()) {
      draw();
      sleepUnlessInterruptedOrResized(static_cast<unsigned>(cadence.remainingMs(clock.milliseconds())));
    }
  }
  if (output.lost()) return kExitFailed;
  std::fprintf(output.textStream(), "%s%s", output.showsText() ? "\n" : "", statistics.table().c_str());
  return status;
}

}  // namespace zel::tools
