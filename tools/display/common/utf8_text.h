// Text from a file made elsewhere, made valid UTF-8 for a document that
// says it is (an SVG): each byte that begins no valid sequence becomes
// U+FFFD, as a reader would show it.
#pragma once

#include <string>
#include <string_view>

namespace zel::display {

// Valid UTF-8 kept as it is; every byte of an invalid sequence (a stray
// continuation byte, a sequence cut short, an overlong form, a surrogate,
// a code point past U+10FFFF) replaced by U+FFFD.
std::string validUtf8(std::string_view text);

}  // namespace zel::display
