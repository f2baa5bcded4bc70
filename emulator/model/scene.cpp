// What the instrument is shown, in words: reading scene lines and scenes.
#include "emulator/model/scene.h"

#include "text/list_syntax.h"
#include "text/number_syntax.h"
#include "text/printable_text.h"

namespace zel::emulator {

namespace {

// Turns scene text into a Scene in two layers: parseScene cuts the text into lines and drops
// comments, and parseSceneLine reads one line by its first word. Failures travel as an empty
// optional with a message, up to the caller. Ambient values go to one list and all other kinds to
// a second, each in file order. An rgb line stays unresolved until resolveDisplayLines gives it an
// xyz, so showsOnADisplay has to be asked before that; afterwards it finds none. Carriage return
// counts as a space here, which lets files with CRLF line ends parse.
constexpr const char* kSpaces = " \t\r";

std::string_view trim(std::string_view text) {
  const size_t start = text.find_first_not_of(kSpaces);
  // Text of nothing but spaces ends here, so the search from the end below always finds a
  // character.
  if (start == std::string_view::npos) {
    return {};
  }
  const size_t end = text.find_last_not_of(kSpaces);
  return text.substr(start, end - start + 1);
}

std::vector<std::string_view> splitCommas(std::string_view text) { return zel::text::splitList(text, ','); }

SceneLineParse refuse(std::string error) { return SceneLineParse{std::nullopt, std::move(error)}; }

}  // namespace

SceneLineParse parseSceneLine(std::string_view text) {
  text = trim(text);
  const size_t space = text.find_first_of(kSpaces);
  const std::string_view word = text.substr(0, space);
  // A word standing alone has no space after it, and substr at npos would throw; it gets an empty
  // argument instead, which the branch for that word then judges.
  const std::string_view argument = space == std::string_view::npos ? std::string_view{} : trim(text.substr(space));
  SceneLine line;
  if (word == "xyz") {
    const std::vector<std::string_view> parts = splitCommas(argument);
    if (parts.size() != 3) {
      return refuse("xyz wants three numbers, X,Y,Z");
    }
    for (size_t i = 0; i < 3; ++i) {
      const auto value = zel::text::parseDecimal(parts[i]);
      if (!value) {
        return refuse("xyz wants three numbers, X,Y,Z; '" + zel::text::printableText(parts[i]) + "' is not one");
      }
      line.xyz[i] = *value;
    }
    // The kind is set only once all three numbers have been read; a refusal returns before the
    // half-filled line can be seen.
    line.kind = SceneLine::Kind::Xyz;
  } else if (word == "counts") {
    const std::vector<std::string_view> parts = splitCommas(argument);
    if (parts.size() != 4) {
      return refuse("counts wants four numbers, C0,C1,C2,C3");
    }
    for (size_t i = 0; i < 4; ++i) {
      const auto value = zel::text::parseNumber(parts[i], 0xFFFF);
      if (!value) {
        return refuse("counts wants four numbers from 0 to 65535; '" + zel::text::printableText(parts[i]) +
                      "' is not one");
      }
      line.counts[i] = static_cast<uint16_t>(*value);
    }
    line.kind = SceneLine::Kind::Counts;
  } else if (word == "ambient") {
    const auto value = zel::text::parseNumber(argument, 0xFFFF);
    if (!value) {
      return refuse("ambient wants a number from 0 to 65535");
    }
    line.ambient = static_cast<uint16_t>(*value);
    line.kind = SceneLine::Kind::Ambient;
  } else if (word == "rgb") {
    const std::vector<std::string_view> parts = splitCommas(argument);
    if (parts.size() != 3) {
      return refuse("rgb wants three numbers, R,G,B, each 0 to 1");
    }
    for (size_t i = 0; i < 3; ++i) {
      const auto value = zel::text::parsePlainDecimal(parts[i]);
      if (!value || *value > 1.0) {
        return refuse("rgb wants three numbers, R,G,B, each 0 to 1; '" + zel::text::printableText(parts[i]) +
                      "' is not one");
      }
      line.rgb[i] = *value;
    }
    line.kind = SceneLine::Kind::Rgb;
  } else if (word.empty()) {
    // parseScene skips blank lines itself, so this answer is for callers that pass a single line
    // directly.
    return refuse("empty line");
  } else {
    return refuse("unknown command '" + zel::text::printableText(word) + "' (xyz, counts, ambient or rgb)");
  }
  return SceneLineParse{line, ""};
}

SceneParse parseScene(std::string_view text) {
  Scene scene;
  unsigned number = 0;
  while (!text.empty()) {
    ++number;
    const size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // Steps past the newline as well. A last line without one uses up the whole text, which ends
    // the loop; line still views the same characters.
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    // The comment is cut before trimming, so spaces ahead of # go too and a line of comment alone
    // becomes empty.
    line = trim(line.substr(0, line.find('#')));
    if (line.empty()) {
      continue;
    }
    SceneLineParse parsed = parseSceneLine(line);
    if (!parsed.line) {
      // The first bad line ends the reading, and the lines already collected are discarded with
      // the local scene.
      return SceneParse{std::nullopt, "line " + std::to_string(number) + ": " + parsed.error};
    }
    parsed.line->lineNumber = number;
    if (parsed.line->kind == SceneLine::Kind::Ambient) {
      // Only the value is kept for an ambient line; its line number is lost, while colour lines
      // keep theirs.
      scene.ambients.push_back(parsed.line->ambient);
    } else {
      scene.colours.push_back(*parsed.line);
    }
  }
  if (scene.colours.empty() && scene.ambients.empty()) {
    return SceneParse{std::nullopt, "no colour or ambient line in it"};
  }
  return SceneParse{scene, ""};
}

bool showsOnADisplay(const Scene& scene) {
  for (const SceneLine& line : scene.colours) {
    if (line.kind == SceneLine::Kind::Rgb) {
      return true;
    }
  }
  return false;
}

void resolveDisplayLines(Scene& scene,
                         const std::function<std::array<double, 3>(const std::array<double, 3>&)>& displayed) {
  for (SceneLine& line : scene.colours) {
    if (line.kind == SceneLine::Kind::Rgb) {
      line.xyz = displayed(line.rgb);
      line.kind = SceneLine::Kind::Xyz;
      line.fromDisplay = true;
    }
  }
}

}  // namespace zel::emulator
