// Files written so that no one else's file is touched: a new file made
// beside the output under a name no one else could have chosen, created
// only if nothing (not even a link) is there, then put in the output's
// place in one step. And whether two names are one file, so that a
// command refuses to write over what it reads.
#pragma once

#include <string>

#include "tools/common/outcome.h"

namespace zel::tools {

// Writes `bytes` as the file `path`: through a temporary file in the same
// folder (PATH.tmp-XXXXXX, created exclusively: O_EXCL and O_NOFOLLOW on
// POSIX, CREATE_NEW on Windows; a new name is drawn when one is taken),
// which then replaces `path` in one step, so that a reader sees the old
// file or the new one. Refused with the system's reason; the temporary
// file is removed then.
Outcome<void> replaceWithNewFile(const std::string& path, const std::string& bytes);

// Whether `a` and `b` name the same file: the same existing file (a link,
// another spelling of its folder), or, when neither exists, the same name.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace zel::tools
