// "X,Y,Z" read: digits with at most one decimal point between digits, each
// above zero and at most kMaxValue.
#include "tools/common/colour_syntax.h"

#include <string_view>
#include <vector>

#include "text/list_syntax.h"
#include "text/number_syntax.h"

namespace zel::tools {

namespace {

constexpr double kMaxValue = 1.0e7;

std::optional<double> decimal(std::string_view text) {
  const std::optional<double> value = zel::text::parsePlainDecimal(text);
  if (!value || *value > kMaxValue) return std::nullopt;
  return value;
}

}  // namespace

std::optional<zel::colorimetry::Xyz> parseReferenceWhite(const std::string& text) {
  const std::vector<std::string_view> parts = zel::text::splitList(text, ',');
  if (parts.size() != 3) return std::nullopt;
  double values[3] = {0.0, 0.0, 0.0};
  for (int i = 0; i < 3; ++i) {
    const std::optional<double> value = decimal(parts[static_cast<size_t>(i)]);
    if (!value || !(*value > 0.0)) return std::nullopt;
    values[i] = *value;
  }
  return zel::colorimetry::Xyz{values[0], values[1], values[2]};
}

}  // namespace zel::tools
