// A LittleCMS context of its own whose first error message is kept, so that
// a refusal can say what LittleCMS found.
#pragma once

#include <lcms2.h>

#include <string>

namespace zel::display {

// A new context that writes its first error message to `sink` (which must
// outlive it); the caller deletes it with cmsDeleteContext.
cmsContext contextKeepingFirstError(std::string& sink);

}  // namespace zel::display
