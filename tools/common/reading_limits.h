// The limits of a reading's settings, the same wherever they are set: on
// zel-read's command line and from serve's page.
#pragma once

#include <cstdint>

namespace zel::tools {

// The longest interval between the starts of two readings: a day.
constexpr uint32_t kMaxIntervalMs = 24u * 60u * 60u * 1000u;

}  // namespace zel::tools
