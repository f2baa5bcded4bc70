// What the link's operations and the instrument commands above them
// return: kLinkOk when they succeeded, kLinkFailed when they failed, the
// reason then being in state.linkError. The exported calls' own 1-or-0
// results are another convention and do not use these.
//
// Results that the library's layers hand one another are spelt kName, and
// only what include/zel.h gives a host is spelt ZEL_: a result is never
// mistaken for a code that GetDetailedError can return, even where its
// value is one (kMeasureIndexOutOfRange says why).
#pragma once

namespace zel {

constexpr int kLinkOk = 0;
constexpr int kLinkFailed = 1;

}  // namespace zel
