// Building the ICC profile with LittleCMS from the fitted display model,
// and measuring its fit through the profile itself.
#include "tools/display/profile/display_profile.h"

#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "tools/display/common/lcms_context.h"
#include "tools/display/profile/display_model.h"
#include "tools/display/profile/lut_profile.h"
#include "tools/display/profile/profile_colours.h"
#include "tools/platform/files.h"

namespace zel::display {

using tools::failure;
using tools::Outcome;
using tools::success;

namespace {

using colorimetry::Xyz;

// The context, its error text and whatever was made on it, released on
// every path in the reverse order of their making.
struct Workspace {
  std::string error;
  cmsContext context;
  cmsHPROFILE profile = nullptr;
  cmsToneCurve* curves[3] = {nullptr, nullptr, nullptr};
  cmsToneCurve* videoCard[3] = {nullptr, nullptr, nullptr};

  Workspace() : context(contextKeepingFirstError(error)) {}
  ~Workspace() {
    if (profile != nullptr) cmsCloseProfile(profile);
    for (auto* curve : curves)
      if (curve != nullptr) cmsFreeToneCurve(curve);
    for (auto* curve : videoCard)
      if (curve != nullptr) cmsFreeToneCurve(curve);
    cmsDeleteContext(context);
  }
  Workspace(const Workspace&) = delete;
  Workspace& operator=(const Workspace&) = delete;
};

// Needs X + Y + Z other than 0. Equal X, Y and Z give x = y = 1/3, and Y is passed on unchanged.
cmsCIExyY chromaticityOf(const Xyz& xyz) {
  const double sum = xyz.X + xyz.Y + xyz.Z;
  return {xyz.X / sum, xyz.Y / sum, xyz.Y};
}

Xyz column(const DisplayModel& model, int index) {
  return {model.matrix.m[0][index], model.matrix.m[1][index], model.matrix.m[2][index]};
}

// Each curve is stored in the workspace as soon as it is made, so the destructor frees the earlier
// ones when a later one fails. Values are rounded to 16 bits: 0.5 becomes 32767.5 and is stored as
// 32768.
bool makeCurves(Workspace& space, const DisplayModel& model) {
  for (int channel = 0; channel < 3; ++channel) {
    std::vector<cmsUInt16Number> table;
    for (double value : model.curves[channel])
      table.push_back(static_cast<cmsUInt16Number>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0)));
    space.curves[channel] =
        cmsBuildTabulatedToneCurve16(space.context, static_cast<cmsUInt32Number>(table.size()), table.data());
    if (space.curves[channel] == nullptr) return false;
  }
  return true;
}

// The calibration's curves as LittleCMS writes a vcgt tag of tabulated
// curves: 3 channels of 256 16-bit entries.
bool writeVideoCardCurves(Workspace& space, const VideoCardCurves& calibration) {
  for (std::size_t channel = 0; channel < 3; ++channel) {
    std::vector<cmsUInt16Number> table;
    for (double value : calibration[channel])
      table.push_back(static_cast<cmsUInt16Number>(std::lround(std::clamp(value, 0.0, 1.0) * 65535.0)));
    if (table.size() < 2) return false;
    space.videoCard[channel] =
        cmsBuildTabulatedToneCurve16(space.context, static_cast<cmsUInt32Number>(table.size()), table.data());
    if (space.videoCard[channel] == nullptr) return false;
  }
  return cmsWriteTag(space.profile, cmsSigVcgtTag, space.videoCard) != 0;
}

// UTF-8 as the wide characters LittleCMS's multi-localised text takes
// (UTF-32, or UTF-16 where wchar_t has 16 bits); a byte that starts no
// sequence becomes U+FFFD.
std::wstring wideOfUtf8(const std::string& text) {
  std::wstring wide;
  for (std::size_t i = 0; i < text.size();) {
    const auto byte = static_cast<unsigned char>(text[i]);
    const int length = byte < 0x80 ? 1 : (byte >> 5) == 0x6 ? 2 : (byte >> 4) == 0xE ? 3 : (byte >> 3) == 0x1E ? 4 : 0;
    char32_t code = length == 1 ? byte : length == 2 ? byte & 0x1Fu : length == 3 ? byte & 0x0Fu : byte & 0x07u;
    bool whole = length > 0 && i + static_cast<std::size_t>(length) <= text.size();
    for (int k = 1; whole && k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      whole = (next & 0xC0u) == 0x80u;
      code = (code << 6) | (next & 0x3Fu);
    }
    if (!whole || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      wide.push_back(static_cast<wchar_t>(0xFFFD));
      ++i;
      continue;
    }
    if constexpr (sizeof(wchar_t) == 2) {
      if (code >= 0x10000) {
        code -= 0x10000;
        wide.push_back(static_cast<wchar_t>(0xD800 + (code >> 10)));
        wide.push_back(static_cast<wchar_t>(0xDC00 + (code & 0x3FF)));
      } else {
        wide.push_back(static_cast<wchar_t>(code));
      }
    } else {
      wide.push_back(static_cast<wchar_t>(code));
    }
    i += static_cast<std::size_t>(length);
  }
  return wide;
}

bool writeText(Workspace& space, cmsTagSignature tag, const std::string& text) {
  cmsMLU* mlu = cmsMLUalloc(space.context, 1);
  const std::wstring wide = wideOfUtf8(text);
  const bool written =
      mlu != nullptr && cmsMLUsetWide(mlu, "en", "US", wide.c_str()) && cmsWriteTag(space.profile, tag, mlu);
  if (mlu != nullptr) cmsMLUfree(mlu);
  return written;
}

// The profile's tags beyond what cmsCreateRGBProfile writes (it writes the
// media white point, D50 in a version 4 profile, and the adaptation).
bool writeDesktopTags(Workspace& space, const Measurement& measurement, const DisplayModel& model,
                      const ProfileText& text) {
  if (!writeText(space, cmsSigProfileDescriptionTag, text.description)) return false;
  if (!writeText(space, cmsSigCopyrightTag, text.copyright)) return false;
  // The model's white is still as measured, so its Y is in cd/m² just when the measurement knows
  // the luminance.
  if (measurement.luminanceKnown) {
    // ICC: the luminance of an emissive device is the Y; X and Z are zero.
    const cmsCIEXYZ luminance{0.0, model.white.Y, 0.0};
    if (!cmsWriteTag(space.profile, cmsSigLuminanceTag, &luminance)) return false;
  }
  return true;
}

Outcome<std::vector<std::uint8_t>> buildIcc(const Measurement& measurement, const DisplayModel& model,
                                            const ProfileText& text, const VideoCardCurves* calibration) {
  using Bytes = std::vector<std::uint8_t>;
  Workspace space;
  if (!makeCurves(space, model)) return failure<Bytes>("LittleCMS made no tone curve: " + space.error);
  const cmsCIExyY white = chromaticityOf(multiply(model.matrix, Xyz{1, 1, 1}));
  const cmsCIExyYTRIPLE primaries{chromaticityOf(column(model, 0)), chromaticityOf(column(model, 1)),
                                  chromaticityOf(column(model, 2))};
  space.profile = cmsCreateRGBProfileTHR(space.context, &white, &primaries, space.curves);
  if (space.profile == nullptr) return failure<Bytes>("LittleCMS made no profile: " + space.error);
  if (!writeDesktopTags(space, measurement, model, text))
    return failure<Bytes>("LittleCMS wrote no tag: " + space.error);
  if (calibration != nullptr && !writeVideoCardCurves(space, *calibration))
    return failure<Bytes>("LittleCMS wrote no vcgt tag: " + space.error);
  if (text.type == ProfileType::Lut) {
    const Outcome<void> tables = writeLookupTables(space.context, space.profile, measurement, model);
    if (!tables) return failure<Bytes>(tables.error + (space.error.empty() ? "" : ": " + space.error));
  }
  cmsSetProfileVersion(space.profile, text.version == 2 ? 2.4 : 4.3);
  cmsMD5computeID(space.profile);
  cmsUInt32Number size = 0;
  if (!cmsSaveProfileToMem(space.profile, nullptr, &size)) return failure<Bytes>("LittleCMS saved no profile");
  Bytes icc(size);
  if (!cmsSaveProfileToMem(space.profile, icc.data(), &size)) return failure<Bytes>("LittleCMS saved no profile");
  return success(std::move(icc));
}

// The white patch is used unchecked and the patch count is divided by, so the measurement must
// have a patch at RGB 100 100 100. In makeDisplayProfile, fitDisplayModel has refused one without
// it.
Outcome<ProfileFit> fitOf(const Measurement& measurement, const ProfileColours& colours) {
  const auto white = findPatch(measurement, {100, 100, 100});
  const Xyz expectedWhite = colours.white();
  ProfileFit fit{0.0, 0.0, {}};
  for (const auto& patch : measurement.patches) {
    const auto measuredLab = colorimetry::labOf(patch.xyz, white->xyz);
    const auto expectedLab = colorimetry::labOf(colours.expected(patch.rgb), expectedWhite);
    if (!measuredLab || !expectedLab) return failure<ProfileFit>("a white without positive X, Y and Z");
    const double deltaE = colorimetry::deltaE2000(*measuredLab, *expectedLab);
    fit.averageDeltaE += deltaE;
    // With >= the first patch is taken even at a difference of 0, so worstPatch is filled in. On a
    // tie the later patch is named.
    if (deltaE >= fit.maximumDeltaE) {
      fit.maximumDeltaE = deltaE;
      fit.worstPatch = patch.id;
    }
  }
  fit.averageDeltaE /= static_cast<double>(measurement.patches.size());
  return success(std::move(fit));
}

}  // namespace

Outcome<DisplayProfile> makeDisplayProfile(const Measurement& measurement, const ProfileText& text,
                                           const VideoCardCurves* calibration) {
  const auto model = fitDisplayModel(measurement);
  if (!model) return failure<DisplayProfile>(model.error);
  if (measurement.luminanceKnown && model->white.Y > kLargestProfileLuminance)
    return failure<DisplayProfile>("the white's " + std::to_string(static_cast<long long>(model->white.Y)) +
                                   " cd/m2 is more than a profile's luminance tag holds (" +
                                   std::to_string(static_cast<int>(kLargestProfileLuminance)) + " cd/m2)");
  auto icc = buildIcc(measurement, *model, text, calibration);
  if (!icc) return failure<DisplayProfile>(icc.error);
  const auto colours = ProfileColours::fromBytes(*icc);
  if (!colours) return failure<DisplayProfile>("the profile made does not open: " + colours.error);
  const auto fit = fitOf(measurement, **colours);
  if (!fit) return failure<DisplayProfile>(fit.error);
  colorimetry::AdditiveGamut gamut{};
  colorimetry::Chromaticity* corners[3] = {&gamut.primaries.red, &gamut.primaries.green, &gamut.primaries.blue};
  for (int c = 0; c < 3; ++c) {
    const cmsCIExyY xy = chromaticityOf(column(*model, c));
    *corners[c] = {xy.x, xy.y};
  }
  const cmsCIExyY white = chromaticityOf(model->white);
  gamut.white = {white.x, white.y};
  gamut.blackShare = model->white.Y > 0.0 ? std::max(0.0, model->black.Y / model->white.Y) : 0.0;
  return success(DisplayProfile{std::move(*icc.value), *fit, gamut});
}

Outcome<void> writeProfile(const DisplayProfile& profile, const std::string& path) {
  return tools::writeWholeFile(path, std::string(profile.icc.begin(), profile.icc.end()));
}

}  // namespace zel::display
