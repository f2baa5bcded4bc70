// zel-read's commands over a display's measurement files, which need no
// instrument: profile, ccmx and verify; and the loading of --ccmx's matrix.
// Each command returns the exit status and says on standard error why it
// failed. A build without LittleCMS has none of them: each says so.
#pragma once

#include <optional>
#include <string>

#include "tools/cli/core/read_options.h"
#include "tools/cli/core/reading_correction.h"
#include "tools/common/outcome.h"

namespace zel::tools {

// Whether this build has the display parts (LittleCMS); the commands that
// need them are refused before anything where it has not.
bool displayPartsBuilt();

// profile MEASURED.ti3 -o DISPLAY.icc [--description TEXT]
int runProfile(const ReadOptions& options);
// ccmx REFERENCE.ti3 MEASURED.ti3 -o CORRECTION.ccmx [--description DISPLAY]
int runCcmx(const ReadOptions& options);
// verify MEASURED.ti3 [--profile PROFILE|srgb] [-o REPORT.svg]
int runVerify(const ReadOptions& options);

// The correction in a .ccmx file, named for the logs, or why there is none
// (the file named): no correction matrix, or a singular one.
Outcome<ReadingCorrection> loadReadingCorrection(const std::string& path);

}  // namespace zel::tools
