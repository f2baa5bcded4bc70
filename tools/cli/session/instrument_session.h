// The instrument session of a command that needs the instrument: libzel
// started on it (with --calibration's record), the run's output and clock,
// and libzel shut down after the command's run, whatever became of it.
#pragma once

#include <string>

#include "tools/cli/core/command_table.h"
#include "tools/cli/core/read_options.h"
#include "tools/cli/core/run_output.h"
#include "tools/cli/session/run_clock.h"
#include "zel.h"

namespace zel::tools {

struct InstrumentSession {
  const ReadOptions& options;
  RunOutput& output;
  const RunClock& clock;
  const DeviceInfo& info;
};

// Runs the row's measure on the started instrument; the exit status. A
// library that cannot be loaded, a log that cannot be written, a start or
// a calibration that fails end it before the measure, each said on
// standard error (and in the log).
int runOnInstrument(const CommandRow& row, const ReadOptions& options);

// The instrument as a measurement, a calibration and a correction name it:
// "model 11, <id text>".
std::string instrumentText(const DeviceInfo& info);

}  // namespace zel::tools
