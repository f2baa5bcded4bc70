// A scene file's bytes as the text the scene reader takes: UTF-8 with or
// without a byte-order mark, or UTF-16 with one, as Windows editors and
// Windows PowerShell 5.1 (Out-File, >) write it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zel::emulator {

struct SceneText {
  std::optional<std::string> text;  // UTF-8, without a byte-order mark
  std::string error;                // why the bytes are no text read here
};

SceneText sceneText(std::string_view bytes);

}  // namespace zel::emulator
