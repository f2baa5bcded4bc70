// The pages' files (the meter's and the patch window's), built into
// zel-read (page_assets.cpp is made from page/ at configure time), so
// that the pages need nothing else.
#pragma once

#include <cstddef>

namespace zel::tools::serve {

struct PageAsset {
  const char* path;         // as requested: "/", "/meter.js", ...
  const char* contentType;  // with its charset
  const char* body;
};

// The asset at `path`, or nullptr.
const PageAsset* findPageAsset(const char* path);

// The placeholder in the page that stands for the session's token.
constexpr const char* kTokenPlaceholder = "@ZEL_TOKEN@";

}  // namespace zel::tools::serve
