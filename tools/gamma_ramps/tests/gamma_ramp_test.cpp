// Ramps made and resampled without a display.
#include <gtest/gtest.h>

#include <cmath>

#include "tools/gamma_ramps/gamma_ramps.h"

namespace {

using zel::tools::GammaRamp;

TEST(GammaRamp, LinearRunsFromZeroToFullInEvenSteps) {
  for (std::size_t size : {2u, 256u, 1024u}) {
    const GammaRamp ramp = zel::tools::linearRamp(size);
    for (const auto& channel : ramp.channels) {
      ASSERT_EQ(channel.size(), size);
      EXPECT_EQ(channel.front(), 0);
      EXPECT_EQ(channel.back(), 65535);
      for (std::size_t i = 0; i < size; ++i) {
        EXPECT_NEAR(channel[i], 65535.0 * static_cast<double>(i) / static_cast<double>(size - 1), 0.5) << i;
      }
    }
  }
}

TEST(GammaRamp, ResamplingKeepsTheEndsAndFollowsTheRampBetweenItsEntries) {
  GammaRamp ramp;
  // A bent ramp: a power of 1.8 on red, a shallow straight line on green,
  // a flat start on blue.
  for (std::size_t i = 0; i < 256; ++i) {
    const double v = static_cast<double>(i) / 255.0;
    ramp.channels[0].push_back(static_cast<uint16_t>(std::lround(65535.0 * std::pow(v, 1.8))));
    ramp.channels[1].push_back(static_cast<uint16_t>(std::lround(60000.0 * v)));
    ramp.channels[2].push_back(static_cast<uint16_t>(i < 64 ? 0 : std::lround(65535.0 * (v - 0.25) / 0.75)));
  }
  const GammaRamp wide = zel::tools::resampledRamp(ramp, 1021);
  for (std::size_t c = 0; c < 3; ++c) {
    ASSERT_EQ(wide.channels[c].size(), 1021u);
    EXPECT_EQ(wide.channels[c].front(), ramp.channels[c].front());
    EXPECT_EQ(wide.channels[c].back(), ramp.channels[c].back());
    for (std::size_t i = 0; i + 1 < 1021; ++i) EXPECT_LE(wide.channels[c][i], wide.channels[c][i + 1]);
  }
  // Entry 4 j of 1021 lies at j · 255 / 255 = entry j of the original.
  for (std::size_t j = 0; j < 256; ++j) {
    for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(wide.channels[c][4 * j], ramp.channels[c][j]) << c << " " << j;
  }
  // Halfway between two entries: their mean.
  const GammaRamp two = zel::tools::resampledRamp(zel::tools::linearRamp(2), 3);
  EXPECT_EQ(two.channels[0][1], 32768);
  const GammaRamp back = zel::tools::resampledRamp(wide, 256);
  for (std::size_t c = 0; c < 3; ++c) EXPECT_EQ(back.channels[c], ramp.channels[c]) << c;
}

TEST(GammaRamp, CurvesBecomeSixteenBitEntriesRoundedAndClamped) {
  const GammaRamp ramp =
      zel::tools::rampOfCurves({{{0.0, 0.5, 1.0}, {-0.1, 1.0 / 65535.0 * 0.49, 1.2}, {0.25, 0.75, 1.0}}});
  EXPECT_EQ(ramp.channels[0], (std::vector<uint16_t>{0, 32768, 65535}));
  EXPECT_EQ(ramp.channels[1], (std::vector<uint16_t>{0, 0, 65535}));
  EXPECT_EQ(ramp.channels[2], (std::vector<uint16_t>{16384, 49151, 65535}));
}

}  // namespace
