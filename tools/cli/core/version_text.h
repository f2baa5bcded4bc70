// What zel-read --version says: its own version and the libzel it runs
// with, found from where the library's code was loaded.
#pragma once

#include <string>

namespace zel::tools {

// The file the code at `address` was loaded from, or "" when the system
// does not say.
std::string loadedFrom(const void* address);

// "zel-read 1.0.0\nlibzel: /usr/lib/x86_64-linux-gnu/libzel.so.1\n".
std::string versionText(const char* version, const std::string& library);

}  // namespace zel::tools
