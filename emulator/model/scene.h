// What the instrument is shown, in words: one colour (or ambient value) a
// line, as --scene files and the control channel write them:
//   xyz X,Y,Z              a colour, CIE X, Y, Z (cd/m2)
//   counts C0,C1,C2,C3     raw counts, 0 to 65535, as they stand
//   ambient N              the ambient-light value, 0 to 65535
//   rgb R,G,B              what the emulated display shows, each 0 to 1
//                          (only with a display: zel-emulate --display)
// A scene is a list of such lines: each measurement takes the next colour
// line, each ambient reading the next ambient line, and the last one stays.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zel::emulator {

struct SceneLine {
  enum class Kind { Xyz, Counts, Ambient, Rgb };
  Kind kind = Kind::Xyz;
  std::array<double, 3> xyz{};
  std::array<double, 3> rgb{};  // Rgb: what the display is told to show
  // An rgb line made into the xyz line of what the display gives off for
  // it (resolveDisplayLines); rgb keeps what it was told to show.
  bool fromDisplay = false;
  std::array<uint16_t, 4> counts{};
  uint16_t ambient = 0;
  unsigned lineNumber = 0;  // in its file, from 1; 0 when not from a file
};

struct SceneLineParse {
  std::optional<SceneLine> line;
  std::string error;  // why the line was refused; empty when it was read
};

// One line, without a comment or line end.
SceneLineParse parseSceneLine(std::string_view text);

struct Scene {
  std::vector<SceneLine> colours;  // the xyz and counts lines, in order
  std::vector<uint16_t> ambients;  // the ambient lines, in order
  size_t nextColour = 0;
  size_t nextAmbient = 0;
};

struct SceneParse {
  std::optional<Scene> scene;
  std::string error;  // "line N: why"; empty when the text was read
};

// A whole scene file: the lines above, blank lines, and comments from # to
// the end of a line.
SceneParse parseScene(std::string_view text);

// Whether the scene shows anything on a display (rgb lines), which only a
// display can turn into colours.
bool showsOnADisplay(const Scene& scene);

// Turns each rgb line into the xyz line of what the display gives off for
// it (`displayed`), so that the instrument sees colours only; each keeps
// its rgb, marked fromDisplay, for new curves to make it again.
void resolveDisplayLines(Scene& scene,
                         const std::function<std::array<double, 3>(const std::array<double, 3>&)>& displayed);

}  // namespace zel::emulator
