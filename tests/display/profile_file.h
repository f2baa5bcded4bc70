// An ICC display profile that a test makes with LittleCMS from known
// primaries, white and a gamma curve, in a temporary file removed with it.
#pragma once

#include <lcms2.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/support/colour.h"

namespace zel::testing {

class ProfileFile {
 public:
  // With `luminance` (cd/m2, above 0) the profile has a luminance tag of it.
  ProfileFile(const Primaries& p, double gamma, double version, double luminance = 0.0) {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
    write(p, {curve, curve, curve}, version, luminance);
    cmsFreeToneCurve(curve);
  }
  // A curve per channel (red, green, blue), which stay the caller's.
  ProfileFile(const Primaries& p, const std::array<cmsToneCurve*, 3>& curves, double version, double luminance = 0.0) {
    write(p, curves, version, luminance);
  }
  ~ProfileFile() { std::remove(path_.c_str()); }
  ProfileFile(const ProfileFile&) = delete;
  ProfileFile& operator=(const ProfileFile&) = delete;
  const std::string& path() const { return path_; }
  bool saved() const { return saved_; }

 private:
  void write(const Primaries& p, std::array<cmsToneCurve*, 3> curves, double version, double luminance) {
    char name[] = "/tmp/zel-display-XXXXXX";
    const int fd = mkstemp(name);
    if (fd >= 0) close(fd);
    path_ = name;
    const cmsCIExyY white{p.wx, p.wy, 1.0};
    const cmsCIExyYTRIPLE primaries{{p.rx, p.ry, 1.0}, {p.gx, p.gy, 1.0}, {p.bx, p.by, 1.0}};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves.data());
    if (profile == nullptr) return;
    cmsSetProfileVersion(profile, version);
    const cmsCIEXYZ luminanceTag{0.0, luminance, 0.0};
    const bool tagged = luminance == 0.0 || cmsWriteTag(profile, cmsSigLuminanceTag, &luminanceTag) != 0;
    saved_ = tagged && cmsSaveProfileToFile(profile, path_.c_str()) != 0;
    cmsCloseProfile(profile);
  }

  std::string path_;
  bool saved_ = false;
};

}  // namespace zel::testing
