#include "tools/display/profile/video_card_curves.h"

#include <lcms2.h>

#include <algorithm>

#include "tools/display/common/lcms_context.h"
#include "tools/platform/files.h"

namespace zel::display {

tools::Outcome<std::array<std::vector<double>, 3>> readVideoCardCurves(const std::string& path) {
  using Curves = std::array<std::vector<double>, 3>;
  const tools::Outcome<std::string> bytes = tools::readWholeFile(path);
  if (!bytes) return tools::failure<Curves>(path + ": " + bytes.error);
  std::string error;
  cmsContext context = contextKeepingFirstError(error);
  cmsHPROFILE profile = cmsOpenProfileFromMemTHR(context, bytes->data(), static_cast<cmsUInt32Number>(bytes->size()));
  if (profile == nullptr) {
    cmsDeleteContext(context);
    return tools::failure<Curves>(path + ": not an ICC profile" + (error.empty() ? "" : " (" + error + ")"));
  }
  const auto* tag = static_cast<cmsToneCurve**>(cmsReadTag(profile, cmsSigVcgtTag));
  Curves curves;
  if (tag != nullptr) {
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t i = 0; i < kVideoCardEntries; ++i) {
        const float x = static_cast<float>(i) / static_cast<float>(kVideoCardEntries - 1);
        curves[c].push_back(std::clamp(static_cast<double>(cmsEvalToneCurveFloat(tag[c], x)), 0.0, 1.0));
      }
    }
  }
  cmsCloseProfile(profile);
  cmsDeleteContext(context);
  if (tag == nullptr) return tools::failure<Curves>(path + ": the profile has no vcgt tag");
  return tools::success(std::move(curves));
}

}  // namespace zel::display
