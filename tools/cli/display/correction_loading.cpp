// --ccmx: the correction matrix file read for the readings to go through.
#include "text/printable_text.h"
#include "tools/cli/display/display_commands.h"
#include "tools/display/cgats/correction_file.h"

namespace zel::tools {

bool displayPartsBuilt() { return true; }

Outcome<ReadingCorrection> loadReadingCorrection(const std::string& path) {
  const auto correction = display::readCorrection(path);
  if (!correction) return failure<ReadingCorrection>(correction.error);
  return success(
      ReadingCorrection{correction->matrix.m, correctionLogName(path), text::printableText(correction->instrument)});
}

}  // namespace zel::tools
