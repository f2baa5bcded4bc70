// How the link records its failures: a code with flag 1, or cleared.
#pragma once

#include <cstdint>

#include "api/state.h"

namespace zel {

inline void clearLinkError() { state.linkError = ErrorPair{0, 0}; }

inline void setLinkError(uint32_t code) { state.linkError = ErrorPair{code, 1}; }

}  // namespace zel
