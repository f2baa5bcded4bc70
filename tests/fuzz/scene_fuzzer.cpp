// The scene file (zel-emulate --scene): any text is read or refused with a
// reason; what is read is a scene the instrument can walk.
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "emulator/model/scene.h"
#include "tests/fuzz/parser_fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zel::emulator::SceneLine;
  using zelfuzz::require;
  const std::string_view text = zelfuzz::textOf(data, size);
  const zel::emulator::SceneParse parsed = zel::emulator::parseScene(text);
  if (!parsed.scene) {
    require(!parsed.error.empty());
    return 0;
  }
  require(parsed.error.empty());
  const zel::emulator::Scene& scene = *parsed.scene;
  require(!scene.colours.empty() || !scene.ambients.empty());
  unsigned lastLine = 0;
  for (const SceneLine& line : scene.colours) {
    require(line.kind == SceneLine::Kind::Xyz || line.kind == SceneLine::Kind::Counts ||
            line.kind == SceneLine::Kind::Rgb);
    // Lines keep the file's order, each numbered within it.
    require(line.lineNumber > lastLine && line.lineNumber <= size + 1);
    lastLine = line.lineNumber;
    for (const double value : line.xyz) {
      require(std::isfinite(value));
    }
    for (const double value : line.rgb) {
      require(value >= 0.0 && value <= 1.0);
    }
  }
  return 0;
}
