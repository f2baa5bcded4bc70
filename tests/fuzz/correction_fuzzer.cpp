// The correction matrix reader (tools/display/cgats) over any text, as
// --ccmx reads a .ccmx made elsewhere: what is read is a regular matrix
// whose names hold no control character, and once written it reads back
// to the same file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "tests/fuzz/parser_fuzz.h"
#include "tools/display/cgats/correction_file.h"
#include "tools/display/cgats/it8_sheet.h"

namespace {

using zelfuzz::require;

// A written .ccmx carries the time it was made; a second that ticks
// between two writings tells them apart, so that line is left out of the
// comparison.
std::string withoutCreated(const std::string& text) {
  const std::size_t at = text.find("\nCREATED\t");
  if (at == std::string::npos) return text;
  const std::size_t end = text.find('\n', at + 1);
  return text.substr(0, at) + (end == std::string::npos ? "" : text.substr(end));
}

void checkCorrection(const std::string& text) {
  const auto correction = zel::display::readCorrectionText(text, "fuzz.ccmx");
  require(correction || !correction.error.empty());
  if (!correction) return;
  require(static_cast<bool>(zel::display::inverse(correction->matrix)));
  for (const std::string* name : {&correction->instrument, &correction->display, &correction->reference})
    require(!zel::display::hasControlCharacter(*name));
  const auto written = zel::display::correctionText(*correction.value);
  require(static_cast<bool>(written));
  const auto again = zel::display::readCorrectionText(*written.value, "again.ccmx");
  // Ten digits may take a matrix at the edge of singular over it.
  if (!again) {
    require(again.error.find("singular") != std::string::npos);
    return;
  }
  require(again->instrument == correction->instrument && again->display == correction->display &&
          again->reference == correction->reference);
  const auto rewritten = zel::display::correctionText(*again.value);
  require(rewritten && withoutCreated(*rewritten.value) == withoutCreated(*written.value));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  checkCorrection(std::string(zelfuzz::textOf(data, size)));
  return 0;
}
