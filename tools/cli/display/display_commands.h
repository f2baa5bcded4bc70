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
// verify MEASURED.ti3 [--profile PROFILE|srgb] [--calibration DESK.cal | --white W --tone-curve C
//        --luminance L] [-o REPORT.svg|.png|.pdf|.html] [--all]
int runVerify(const ReadOptions& options);

enum class VerifyFormat { Svg, Png, Pdf, Html };

// What verify's --output asks for by its extension, in any case; nothing
// for another.
inline std::optional<VerifyFormat> verifyPictureFormat(const std::string& path) {
  const std::size_t dot = path.find_last_of("./\\");
  if (dot == std::string::npos || path[dot] != '.') return std::nullopt;
  std::string extension = path.substr(dot + 1);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (extension == "svg") return VerifyFormat::Svg;
  if (extension == "png") return VerifyFormat::Png;
  if (extension == "pdf") return VerifyFormat::Pdf;
  if (extension == "html") return VerifyFormat::Html;
  return std::nullopt;
}

// The correction in a .ccmx file, named for the logs, or why there is none
// (the file named): no correction matrix, or a singular one.
Outcome<ReadingCorrection> loadReadingCorrection(const std::string& path);

}  // namespace zel::tools
