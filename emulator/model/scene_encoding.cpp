// Scene files in the encodings that Windows tools write, turned into the
// UTF-8 that the scene reader takes; the rest refused with the reason,
// rather than read as a scene of nonsense.
#include "emulator/model/scene_encoding.h"

#include <cstdint>

namespace zel::emulator {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleMark = "\xFF\xFE";
constexpr std::string_view kUtf16BigMark = "\xFE\xFF";

bool startsWith(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

void appendUtf8(std::string& out, uint32_t point) {
  if (point < 0x80) {
    out += static_cast<char>(point);
  } else if (point < 0x800) {
    out += static_cast<char>(0xC0 | (point >> 6));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else if (point < 0x10000) {
    out += static_cast<char>(0xE0 | (point >> 12));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (point >> 18));
    out += static_cast<char>(0x80 | ((point >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((point >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (point & 0x3F));
  }
}

// UTF-16 after its byte-order mark; surrogates must pair.
SceneText fromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return {std::nullopt, "UTF-16 text that ends in half a character"};
  auto unit = [&bytes, bigEndian](size_t at) {
    const auto first = static_cast<uint8_t>(bytes[at]);
    const auto second = static_cast<uint8_t>(bytes[at + 1]);
    return static_cast<uint32_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
  };
  std::string text;
  for (size_t at = 0; at < bytes.size(); at += 2) {
    uint32_t point = unit(at);
    if (point >= 0xD800 && point < 0xDC00 && at + 2 < bytes.size() && unit(at + 2) >= 0xDC00 && unit(at + 2) < 0xE000) {
      point = 0x10000 + ((point - 0xD800) << 10) + (unit(at + 2) - 0xDC00);
      at += 2;
    } else if (point >= 0xD800 && point < 0xE000) {
      return {std::nullopt, "UTF-16 text with an unpaired surrogate"};
    }
    appendUtf8(text, point);
  }
  return {text, ""};
}

}  // namespace

SceneText sceneText(std::string_view bytes) {
  if (startsWith(bytes, kUtf8Mark)) return {std::string(bytes.substr(kUtf8Mark.size())), ""};
  if (startsWith(bytes, kUtf16LittleMark)) return fromUtf16(bytes.substr(kUtf16LittleMark.size()), false);
  if (startsWith(bytes, kUtf16BigMark)) return fromUtf16(bytes.substr(kUtf16BigMark.size()), true);
  // Most likely UTF-16 that lost its mark, or a file that is no text.
  if (bytes.find('\0') != std::string_view::npos) {
    return {std::nullopt, "holds NUL bytes: not text, or UTF-16 without a byte-order mark; save it as UTF-8"};
  }
  return {std::string(bytes), ""};
}

}  // namespace zel::emulator
