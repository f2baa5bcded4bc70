// Ramps loaded into a real X server (tests/x11/with-xorg-dummy starts one)
// and read back through libXrandr itself.
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "tools/gamma_ramps/gamma_ramps.h"

namespace {

using zel::tools::GammaRamp;

struct Loaded {
  std::string output;
  std::vector<unsigned short> red;
  std::vector<unsigned short> green;
  std::vector<unsigned short> blue;
};

// Every connected output's ramp, as the X server holds it.
std::vector<Loaded> serversRamps() {
  std::vector<Loaded> found;
  Display* display = XOpenDisplay(nullptr);
  if (!display) return found;
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
  for (int i = 0; resources && i < resources->noutput; ++i) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
    if (info && info->crtc != 0) {
      XRRCrtcGamma* gamma = XRRGetCrtcGamma(display, info->crtc);
      if (gamma) {
        const auto n = static_cast<std::size_t>(gamma->size);
        found.push_back({std::string(info->name, static_cast<std::size_t>(info->nameLen)),
                         {gamma->red, gamma->red + n},
                         {gamma->green, gamma->green + n},
                         {gamma->blue, gamma->blue + n}});
        XRRFreeGamma(gamma);
      }
    }
    if (info) XRRFreeOutputInfo(info);
  }
  if (resources) XRRFreeScreenResources(resources);
  XCloseDisplay(display);
  return found;
}

GammaRamp bentRamp(std::size_t size) {
  GammaRamp ramp;
  for (std::size_t i = 0; i < size; ++i) {
    const double v = static_cast<double>(i) / static_cast<double>(size - 1);
    ramp.channels[0].push_back(static_cast<uint16_t>(std::lround(65535.0 * std::pow(v, 1.1))));
    ramp.channels[1].push_back(static_cast<uint16_t>(std::lround(62000.0 * v)));
    ramp.channels[2].push_back(static_cast<uint16_t>(std::lround(58000.0 * std::pow(v, 0.9))));
  }
  return ramp;
}

TEST(GammaRampsOnX11, LoadedRampsAreWhatTheServerHoldsAndAClearRampIsLinearAgain) {
  const std::vector<Loaded> before = serversRamps();
  ASSERT_FALSE(before.empty()) << "the X server shows no output";
  const GammaRamp ramp = bentRamp(256);
  const auto loaded = zel::tools::loadGammaRamps(ramp, "");
  ASSERT_TRUE(loaded) << loaded.error;
  ASSERT_EQ(loaded->size(), before.size());
  for (const Loaded& held : serversRamps()) {
    ASSERT_EQ(held.red.size(), 256u) << held.output;  // the dummy driver's CRTC takes 256 entries
    EXPECT_EQ(std::vector<unsigned short>(ramp.channels[0].begin(), ramp.channels[0].end()), held.red);
    EXPECT_EQ(std::vector<unsigned short>(ramp.channels[1].begin(), ramp.channels[1].end()), held.green);
    EXPECT_EQ(std::vector<unsigned short>(ramp.channels[2].begin(), ramp.channels[2].end()), held.blue);
  }
  const auto read = zel::tools::readGammaRamps("");
  ASSERT_TRUE(read) << read.error;
  ASSERT_EQ(read->size(), before.size());
  EXPECT_EQ(read->front().ramp.channels, ramp.channels);

  ASSERT_TRUE(zel::tools::loadGammaRamps(zel::tools::linearRamp(256), ""));
  for (const Loaded& held : serversRamps()) {
    for (std::size_t i = 0; i < held.red.size(); ++i) {
      const double linear = 65535.0 * static_cast<double>(i) / 255.0;
      EXPECT_NEAR(held.red[i], linear, 0.5);
      EXPECT_NEAR(held.green[i], linear, 0.5);
      EXPECT_NEAR(held.blue[i], linear, 0.5);
    }
  }
}

TEST(GammaRampsOnX11, ARampOfAnotherSizeIsResampledToTheCrtcs) {
  const GammaRamp ramp = bentRamp(1021);
  ASSERT_TRUE(zel::tools::loadGammaRamps(ramp, ""));
  for (const Loaded& held : serversRamps()) {
    ASSERT_EQ(held.red.size(), 256u);
    // Entry j of 256 lies at entry 4 j of 1021.
    for (std::size_t j = 0; j < 256; ++j) EXPECT_EQ(held.red[j], ramp.channels[0][4 * j]) << j;
  }
  ASSERT_TRUE(zel::tools::loadGammaRamps(zel::tools::linearRamp(256), ""));
}

TEST(GammaRampsOnX11, OneOutputByNameAndAnUnknownNameRefusedWithTheOutputsThereAre) {
  const std::vector<Loaded> outputs = serversRamps();
  ASSERT_FALSE(outputs.empty());
  const std::string name = outputs.front().output;
  const auto loaded = zel::tools::loadGammaRamps(bentRamp(256), name);
  ASSERT_TRUE(loaded) << loaded.error;
  EXPECT_EQ(*loaded, std::vector<std::string>{name});
  ASSERT_TRUE(zel::tools::loadGammaRamps(zel::tools::linearRamp(256), name));

  const auto unknown = zel::tools::loadGammaRamps(zel::tools::linearRamp(256), "NO-SUCH-OUTPUT");
  ASSERT_FALSE(unknown);
  EXPECT_NE(unknown.error.find("NO-SUCH-OUTPUT"), std::string::npos) << unknown.error;
  EXPECT_NE(unknown.error.find(name), std::string::npos) << unknown.error;
}

TEST(GammaRampsOnX11, NoDisplayIsSaid) {
  const std::string display = std::getenv("DISPLAY");
  ASSERT_EQ(unsetenv("DISPLAY"), 0);
  const auto loaded = zel::tools::loadGammaRamps(zel::tools::linearRamp(256), "");
  setenv("DISPLAY", display.c_str(), 1);
  ASSERT_FALSE(loaded);
  EXPECT_NE(loaded.error.find("DISPLAY is not set"), std::string::npos) << loaded.error;
}

}  // namespace
