// A display whose channels do not add, as a LittleCMS profile a test makes:
// each channel dimmed by a share of the other two channels' light. The
// emulator shows it (zel-emulate --display FILE), and the profile is the
// truth that profiles made from its measurement are compared with.
#pragma once

#include <lcms2.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include "tests/support/colour.h"

namespace zel::testing {

// The display: XYZ = M · (c(R) (1 - k (c(G) + c(B))), ...), c a 2.2 power,
// M of the wide test display's primaries and a D65 white, scaled so that
// the white has Y = 1.
struct CrossTalk {
  double share;  // k

  Vec3 relative(const Vec3& rgb) const {
    const zel::testing::Mat3 m = zel::testing::rgbToXyz({0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290});
    Vec3 light{};
    for (int c = 0; c < 3; ++c) light[c] = std::pow(std::clamp(rgb[c], 0.0, 1.0), 2.2);
    Vec3 dimmed{};
    for (int c = 0; c < 3; ++c) dimmed[c] = light[c] * (1.0 - share * (light[(c + 1) % 3] + light[(c + 2) % 3]));
    const double whiteY = 1.0 - 2.0 * share;
    Vec3 xyz = zel::testing::times(m, dimmed);
    for (double& v : xyz) v /= whiteY;
    return xyz;
  }
};

inline constexpr double kCrossTalkD50[3] = {0.9642, 1.0, 0.8249};

// Bradford from D65 to D50, through LittleCMS, column by column.
inline std::array<double, 9> adaptationToD50() {
  const Vec3 d65 = zel::testing::xyzOfXy(0.3127, 0.3290);
  const cmsCIEXYZ source{d65[0], d65[1], d65[2]};
  const cmsCIEXYZ target{kCrossTalkD50[0], kCrossTalkD50[1], kCrossTalkD50[2]};
  std::array<double, 9> m{};
  for (int column = 0; column < 3; ++column) {
    const cmsCIEXYZ unit{column == 0 ? 1.0 : 0.0, column == 1 ? 1.0 : 0.0, column == 2 ? 1.0 : 0.0};
    cmsCIEXYZ adapted{};
    cmsAdaptToIlluminant(&adapted, &source, &target, &unit);
    m[static_cast<size_t>(column)] = adapted.X;
    m[static_cast<size_t>(3 + column)] = adapted.Y;
    m[static_cast<size_t>(6 + column)] = adapted.Z;
  }
  return m;
}

struct CrossTalkCargo {
  CrossTalk display;
  std::array<double, 9> adaptation;
};

// The grid over the channels' linear light (the input curves are the 2.2
// power): the node's RGB, through the display, adapted, encoded.
inline cmsInt32Number sampleCrossTalk(const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) {
  const auto& c = *static_cast<const CrossTalkCargo*>(cargo);
  Vec3 rgb{};
  for (int k = 0; k < 3; ++k) rgb[static_cast<size_t>(k)] = std::pow(in[k] / 65535.0, 1 / 2.2);
  const Vec3 pcs = zel::testing::times(c.adaptation, c.display.relative(rgb));
  for (int k = 0; k < 3; ++k) {
    const double encoded = pcs[static_cast<size_t>(k)] / (1.0 + 32767.0 / 32768.0);
    out[k] = static_cast<cmsUInt16Number>(std::lround(std::clamp(encoded, 0.0, 1.0) * 65535.0));
  }
  return TRUE;
}

// The display's version 4 profile, as LittleCMS writes it: A2B0 of the
// 2.2 power's curves and a 33³ 16-bit grid, the media white D50 and the
// adaptation from D65.
// Empty when LittleCMS fails at any step.
inline std::vector<std::uint8_t> crossTalkProfile(const CrossTalk& display) {
  cmsHPROFILE profile = cmsCreateProfilePlaceholder(nullptr);
  if (profile == nullptr) return {};
  cmsSetProfileVersion(profile, 4.3);
  cmsSetDeviceClass(profile, cmsSigDisplayClass);
  cmsSetColorSpace(profile, cmsSigRgbData);
  cmsSetPCS(profile, cmsSigXYZData);
  CrossTalkCargo cargo{display, adaptationToD50()};
  cmsToneCurve* gamma = cmsBuildGamma(nullptr, 2.2);
  cmsToneCurve* curves[3] = {gamma, gamma, gamma};
  cmsPipeline* a2b = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* grid = cmsStageAllocCLut16bit(nullptr, 33, 3, 3, nullptr);
  bool made = gamma != nullptr && a2b != nullptr && grid != nullptr &&
              cmsStageSampleCLut16bit(grid, sampleCrossTalk, &cargo, 0) &&
              cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, curves));
  made = made && cmsPipelineInsertStage(a2b, cmsAT_END, grid);
  if (!made && grid != nullptr) cmsStageFree(grid);
  made = made && cmsPipelineInsertStage(a2b, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr)) &&
         cmsWriteTag(profile, cmsSigAToB0Tag, a2b);
  const cmsCIEXYZ d50{kCrossTalkD50[0], kCrossTalkD50[1], kCrossTalkD50[2]};
  made = made && cmsWriteTag(profile, cmsSigMediaWhitePointTag, &d50) &&
         cmsWriteTag(profile, cmsSigChromaticAdaptationTag, cargo.adaptation.data());
  cmsUInt32Number size = 0;
  made = made && cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<std::uint8_t> bytes(made ? size : 0);
  if (made && !cmsSaveProfileToMem(profile, bytes.data(), &size)) bytes.clear();
  if (a2b != nullptr) cmsPipelineFree(a2b);
  if (gamma != nullptr) cmsFreeToneCurve(gamma);
  cmsCloseProfile(profile);
  return bytes;
}

}  // namespace zel::testing
