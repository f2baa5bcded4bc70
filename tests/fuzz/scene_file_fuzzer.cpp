// A scene file's bytes as zel-emulate --scene reads them (UTF-8 with or
// without a byte-order mark, UTF-16 with one, CRLF or LF): any bytes are
// decoded or refused with a reason; decoded UTF-16 is the same characters
// again (encoded back, it gives the file's bytes), and the text goes on to
// the scene reader, which reads it or says why not.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "emulator/model/scene.h"
#include "emulator/model/scene_encoding.h"
#include "tests/fuzz/parser_fuzz.h"

namespace {

using zelfuzz::require;

// The code point at `at` of well-formed UTF-8 (as the decoder writes it),
// moving `at` past it.
uint32_t nextPoint(std::string_view text, size_t& at) {
  const auto byte = [&text](size_t i) {
    require(i < text.size());
    return static_cast<uint32_t>(static_cast<uint8_t>(text[i]));
  };
  const uint32_t lead = byte(at);
  size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
  uint32_t point = length == 1 ? lead : lead & (0x3Fu >> (length - 1));
  for (size_t i = 1; i < length; ++i) {
    const uint32_t next = byte(at + i);
    require((next & 0xC0) == 0x80);
    point = (point << 6) | (next & 0x3F);
  }
  at += length;
  return point;
}

void appendUnit(std::string& out, uint32_t unit, bool bigEndian) {
  const char high = static_cast<char>(unit >> 8);
  const char low = static_cast<char>(unit & 0xFF);
  out += bigEndian ? high : low;
  out += bigEndian ? low : high;
}

// UTF-8 text back in UTF-16, without a byte-order mark.
std::string toUtf16(std::string_view text, bool bigEndian) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const uint32_t point = nextPoint(text, at);
    require(point <= 0x10FFFF && (point < 0xD800 || point >= 0xE000));
    if (point >= 0x10000) {
      appendUnit(out, 0xD800 + ((point - 0x10000) >> 10), bigEndian);
      appendUnit(out, 0xDC00 + ((point - 0x10000) & 0x3FF), bigEndian);
    } else {
      appendUnit(out, point, bigEndian);
    }
  }
  return out;
}

void checkScene(std::string_view text) {
  const zel::emulator::SceneParse parsed = zel::emulator::parseScene(text);
  if (!parsed.scene) {
    require(!parsed.error.empty());
    return;
  }
  require(!parsed.scene->colours.empty() || !parsed.scene->ambients.empty());
  for (const zel::emulator::SceneLine& line : parsed.scene->colours) {
    for (const double value : line.xyz) require(std::isfinite(value));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view bytes = zelfuzz::textOf(data, size);
  const zel::emulator::SceneText decoded = zel::emulator::sceneText(bytes);
  if (!decoded.text) {
    require(!decoded.error.empty());
    return 0;
  }
  const std::string& text = *decoded.text;
  const bool little = bytes.substr(0, 2) == "\xFF\xFE";
  const bool big = bytes.substr(0, 2) == "\xFE\xFF";
  if (little || big) {
    require(toUtf16(text, big) == bytes.substr(2));
  } else {
    // UTF-8 is passed on as it stands, without its mark.
    const bool marked = bytes.substr(0, 3) == "\xEF\xBB\xBF";
    require(text == bytes.substr(marked ? 3 : 0));
  }
  checkScene(text);
  return 0;
}
