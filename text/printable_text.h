// Outside text (a line of a log, a scene or a channel's answer) made safe to
// show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace zel::text {

// Printable ASCII kept; every other byte (a control character that would
// drive the terminal, a byte of another encoding) as \xNN.
std::string printableText(std::string_view text);

}  // namespace zel::text
