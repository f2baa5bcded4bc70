// What the link's operations and the instrument commands above them
// return: 0 when they succeeded, 1 when they failed, the reason then being
// in state.linkError. The exported calls' own 1-or-0 results are another
// convention and do not use these.
#pragma once

namespace zel {

constexpr int ZEL_LINK_OK = 0;
constexpr int ZEL_LINK_FAILED = 1;

}  // namespace zel
