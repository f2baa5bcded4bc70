// Outside text shown on a terminal: printable ASCII, the rest as \xNN.
#include "text/printable_text.h"

#include <cstdio>

namespace zel::text {

std::string printableText(std::string_view text) {
  std::string shown;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7f) {
      shown += c;
    } else {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      shown += escaped;
    }
  }
  return shown;
}

}  // namespace zel::text
