// Files named on a command line, opened by their UTF-8 names on every
// system: on Windows the narrow C runtime calls take names in the ANSI code
// page, which cannot name a folder outside it (one named in Japanese on a
// Western machine), so the name goes to _wfopen in UTF-16.
#pragma once

#include <cstdio>
#include <string>

namespace zel::text {

// std::fopen(path, mode), with path in UTF-8. On Windows a path that is
// not UTF-8 opens nothing (errno EINVAL).
std::FILE* openFile(const std::string& path, const char* mode);

}  // namespace zel::text
