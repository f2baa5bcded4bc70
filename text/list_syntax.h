// Lists that users type and logs hold: X,Y,Z on a command line or a scene
// line, the fields of a fault, the fields of a CSV row.
#pragma once

#include <string_view>
#include <vector>

namespace zel::text {

// The parts of `text` between `separator`s, as they are (no trimming, empty
// parts kept): "a,,b" is three parts, "" is one empty part. The parts point
// into `text`.
std::vector<std::string_view> splitList(std::string_view text, char separator = ',');

}  // namespace zel::text
