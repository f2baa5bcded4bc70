// The colours an RGB display profile says the display shows: each RGB
// through the profile with LittleCMS, and the profile's adaptation to D50
// undone, so that they compare with what an instrument measures.
#pragma once

#include <lcms2.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/outcome.h"
#include "tools/display/common/matrix3.h"
#include "tools/display/common/patches.h"

namespace zel::display {

// The largest profile file read, in bytes: a display profile, even one
// with large tables, holds far less.
constexpr std::size_t kLargestProfileBytes = 64u << 20;

class ProfileColours {
 public:
  // Refused: bytes or a file that LittleCMS cannot open as a profile (its
  // message), a file larger than kLargestProfileBytes, a profile of another
  // colour space than RGB, one whose chromatic adaptation (chad) is
  // singular, or one that gives no transform to XYZ.
  static tools::Outcome<std::shared_ptr<const ProfileColours>> fromBytes(const std::vector<std::uint8_t>& icc);
  static tools::Outcome<std::shared_ptr<const ProfileColours>> fromFile(const std::string& path);
  // LittleCMS's built-in sRGB.
  static tools::Outcome<std::shared_ptr<const ProfileColours>> sRgb();

  ~ProfileColours();
  ProfileColours(const ProfileColours&) = delete;
  ProfileColours& operator=(const ProfileColours&) = delete;

  // The XYZ the display shows for `rgb` (percent), relative: the display's
  // white has Y = 1 (and is D65, not D50, for an sRGB display). A profile
  // without a chromatic adaptation tag is taken as not adapted.
  colorimetry::Xyz expected(const Rgb& rgb) const;
  colorimetry::Xyz white() const { return expected({100, 100, 100}); }

 private:
  ProfileColours();
  static tools::Outcome<std::shared_ptr<const ProfileColours>> adopt(std::unique_ptr<ProfileColours> colours,
                                                                     cmsHPROFILE profile);

  std::string error_;  // LittleCMS's message; first, so that it outlives the context
  cmsContext context_;
  cmsHTRANSFORM transform_ = nullptr;
  Matrix3 fromD50_ = identityMatrix();
};

}  // namespace zel::display
