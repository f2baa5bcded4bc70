// An RGB profile opened once, its transform to XYZ made once and reused.
#include "tools/display/profile/profile_colours.h"

#include "tools/display/common/capped_file.h"
#include "tools/display/common/lcms_context.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

// The adaptation the profile applied to reach D50, undone; nothing when it
// cannot be (a singular matrix adapts nothing, and taking it for none
// would compare the display with colours the profile does not describe).
std::optional<Matrix3> undoneAdaptation(cmsHPROFILE profile) {
  const auto* chad = static_cast<const cmsFloat64Number*>(cmsReadTag(profile, cmsSigChromaticAdaptationTag));
  if (chad == nullptr) return identityMatrix();
  Matrix3 adaptation{};
  for (int row = 0; row < 3; ++row)
    for (int column = 0; column < 3; ++column) adaptation.m[row][column] = chad[row * 3 + column];
  return inverse(adaptation);
}

}  // namespace

ProfileColours::ProfileColours() : context_(contextKeepingFirstError(error_)) {}

// The transform was made on the context, so it is deleted first.
ProfileColours::~ProfileColours() {
  if (transform_ != nullptr) cmsDeleteTransform(transform_);
  if (context_ != nullptr) cmsDeleteContext(context_);
}

using Opened = Outcome<std::shared_ptr<const ProfileColours>>;

Opened ProfileColours::adopt(std::unique_ptr<ProfileColours> colours, cmsHPROFILE profile) {
  if (profile == nullptr)
    return failure<std::shared_ptr<const ProfileColours>>(colours->error_.empty() ? "not an ICC profile"
                                                                                  : colours->error_);
  if (cmsGetColorSpace(profile) != cmsSigRgbData) {
    cmsCloseProfile(profile);
    return failure<std::shared_ptr<const ProfileColours>>("not an RGB profile");
  }
  const std::optional<Matrix3> undone = undoneAdaptation(profile);
  if (!undone) {
    cmsCloseProfile(profile);
    return failure<std::shared_ptr<const ProfileColours>>(
        "the profile's chromatic adaptation (chad) is singular: it cannot be undone");
  }
  colours->fromD50_ = *undone;
  cmsHPROFILE xyz = cmsCreateXYZProfileTHR(colours->context_);
  colours->transform_ = cmsCreateTransformTHR(colours->context_, profile, TYPE_RGB_DBL, xyz, TYPE_XYZ_DBL,
                                              INTENT_RELATIVE_COLORIMETRIC, 0);
  cmsCloseProfile(xyz);
  cmsCloseProfile(profile);
  if (colours->transform_ == nullptr)
    return failure<std::shared_ptr<const ProfileColours>>("the profile gives no transform to XYZ: " + colours->error_);
  return success(std::shared_ptr<const ProfileColours>(std::move(colours)));
}

Opened ProfileColours::fromBytes(const std::vector<std::uint8_t>& icc) {
  // The constructor is private, so std::make_unique could not call it.
  auto colours = std::unique_ptr<ProfileColours>(new ProfileColours());
  cmsHPROFILE profile =
      cmsOpenProfileFromMemTHR(colours->context_, icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  // The bytes need not outlive this call, because adopt closes the profile before it returns.
  return adopt(std::move(colours), profile);
}

// Read here and opened from memory: LittleCMS opens files by narrow names,
// which on Windows cannot name every file.
Opened ProfileColours::fromFile(const std::string& path) {
  const Outcome<std::string> bytes = readCappedFile(path, kLargestProfileBytes);
  if (!bytes) return failure<std::shared_ptr<const ProfileColours>>(path + ": " + bytes.error);
  auto opened = fromBytes(std::vector<std::uint8_t>(bytes->begin(), bytes->end()));
  if (!opened) opened.error = path + ": " + opened.error;
  return opened;
}

Opened ProfileColours::sRgb() {
  auto colours = std::unique_ptr<ProfileColours>(new ProfileColours());
  cmsHPROFILE profile = cmsCreate_sRGBProfileTHR(colours->context_);
  return adopt(std::move(colours), profile);
}

colorimetry::Xyz ProfileColours::expected(const Rgb& rgb) const {
  // LittleCMS takes floating-point RGB as 0 to 1, so 50 percent goes in as 0.5.
  const double in[3] = {rgb.r / 100.0, rgb.g / 100.0, rgb.b / 100.0};
  cmsCIEXYZ out{};
  cmsDoTransform(transform_, in, &out, 1);
  return multiply(fromD50_, colorimetry::Xyz{out.X, out.Y, out.Z});
}

}  // namespace zel::display
