// --ccmx: the correction matrix file read for the readings to go through.
#include "tools/cli/display_commands.h"
#include "tools/display/cgats/correction_file.h"

namespace zel::tools {

std::optional<ReadingCorrection> loadReadingCorrection(const std::string& path, std::string& error) {
  const Outcome<display::CorrectionMatrix> correction = display::readCorrection(path);
  if (!correction) {
    error = correction.error;
    return std::nullopt;
  }
  return ReadingCorrection{correction->matrix.m, correctionLogName(path)};
}

}  // namespace zel::tools
