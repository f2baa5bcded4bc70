// A LittleCMS context that keeps its first error message.
#include "tools/display/common/lcms_context.h"

namespace zel::display {

namespace {

void keepFirstError(cmsContext context, cmsUInt32Number /*code*/, const char* text) {
  auto* sink = static_cast<std::string*>(cmsGetContextUserData(context));
  if (sink != nullptr && sink->empty() && text != nullptr) *sink = text;
}

}  // namespace

cmsContext contextKeepingFirstError(std::string& sink) {
  cmsContext context = cmsCreateContext(nullptr, &sink);
  if (context != nullptr) cmsSetLogErrorHandlerTHR(context, keepFirstError);
  return context;
}

}  // namespace zel::display
