// The ramps through XRandR: each CRTC that drives a connected output has a
// gamma ramp of its own size (256 entries on most hardware).
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "tools/gamma_ramps/gamma_ramps.h"

namespace zel::tools {

namespace {

struct DisplayCloser {
  void operator()(Display* display) const { XCloseDisplay(display); }
};
struct ResourcesFree {
  void operator()(XRRScreenResources* resources) const { XRRFreeScreenResources(resources); }
};
struct OutputInfoFree {
  void operator()(XRROutputInfo* info) const { XRRFreeOutputInfo(info); }
};
struct GammaFree {
  void operator()(XRRCrtcGamma* gamma) const { XRRFreeGamma(gamma); }
};

using DisplayHandle = std::unique_ptr<Display, DisplayCloser>;
using Resources = std::unique_ptr<XRRScreenResources, ResourcesFree>;
using OutputInfo = std::unique_ptr<XRROutputInfo, OutputInfoFree>;
using Gamma = std::unique_ptr<XRRCrtcGamma, GammaFree>;

struct Crtc {
  std::string output;
  RRCrtc crtc;
};

// The X server's connection and its outputs that a CRTC drives, or why
// there are none to use.
struct Screen {
  DisplayHandle display;
  std::vector<Crtc> crtcs;
};

Outcome<Screen> screenOf(const std::string& wanted) {
  const char* name = std::getenv("DISPLAY");
  DisplayHandle display(XOpenDisplay(nullptr));
  if (!display) {
    return failure<Screen>(std::string("cannot open the X display ") + (name && *name ? name : "(DISPLAY is not set)"));
  }
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XRRQueryExtension(display.get(), &eventBase, &errorBase) || !XRRQueryVersion(display.get(), &major, &minor) ||
      major < 1 || (major == 1 && minor < 2)) {
    return failure<Screen>("the X server has no XRandR 1.2, which gamma ramps need");
  }
  Resources resources(XRRGetScreenResourcesCurrent(display.get(), DefaultRootWindow(display.get())));
  if (!resources) return failure<Screen>("the X server gave no screen resources");
  Screen screen{std::move(display), {}};
  std::vector<std::string> names;
  for (int i = 0; i < resources->noutput; ++i) {
    OutputInfo info(XRRGetOutputInfo(screen.display.get(), resources.get(), resources->outputs[i]));
    if (!info) continue;
    const std::string outputName(info->name, static_cast<std::size_t>(info->nameLen));
    names.push_back(outputName);
    if (info->crtc == 0 || info->connection != RR_Connected) continue;
    if (!wanted.empty() && wanted != outputName) continue;
    screen.crtcs.push_back({outputName, info->crtc});
  }
  if (screen.crtcs.empty()) {
    if (wanted.empty()) return failure<Screen>("the X server shows nothing on any output");
    std::string list;
    for (const std::string& n : names) list += (list.empty() ? "" : ", ") + n;
    return failure<Screen>("no output '" + wanted + "' shows anything (outputs: " + (list.empty() ? "none" : list) +
                           ")");
  }
  return success(std::move(screen));
}

}  // namespace

Outcome<std::vector<std::string>> loadGammaRamps(const GammaRamp& ramp, const std::string& output) {
  Outcome<Screen> screen = screenOf(output);
  if (!screen) return failure<std::vector<std::string>>(screen.error);
  std::vector<std::string> loaded;
  for (const Crtc& crtc : screen->crtcs) {
    const int size = XRRGetCrtcGammaSize(screen->display.get(), crtc.crtc);
    if (size < 2) return failure<std::vector<std::string>>("output " + crtc.output + " takes no gamma ramp");
    const GammaRamp fitted = resampledRamp(ramp, static_cast<std::size_t>(size));
    Gamma gamma(XRRAllocGamma(size));
    if (!gamma) return failure<std::vector<std::string>>("no memory for a gamma ramp");
    const std::size_t bytes = static_cast<std::size_t>(size) * sizeof(unsigned short);
    std::memcpy(gamma->red, fitted.channels[0].data(), bytes);
    std::memcpy(gamma->green, fitted.channels[1].data(), bytes);
    std::memcpy(gamma->blue, fitted.channels[2].data(), bytes);
    XRRSetCrtcGamma(screen->display.get(), crtc.crtc, gamma.get());
    loaded.push_back(crtc.output);
  }
  XSync(screen->display.get(), False);
  return success(std::move(loaded));
}

Outcome<std::vector<OutputRamp>> readGammaRamps(const std::string& output) {
  Outcome<Screen> screen = screenOf(output);
  if (!screen) return failure<std::vector<OutputRamp>>(screen.error);
  std::vector<OutputRamp> ramps;
  for (const Crtc& crtc : screen->crtcs) {
    Gamma gamma(XRRGetCrtcGamma(screen->display.get(), crtc.crtc));
    if (!gamma || gamma->size < 2) continue;
    OutputRamp read{crtc.output, {}};
    const std::size_t size = static_cast<std::size_t>(gamma->size);
    read.ramp.channels[0].assign(gamma->red, gamma->red + size);
    read.ramp.channels[1].assign(gamma->green, gamma->green + size);
    read.ramp.channels[2].assign(gamma->blue, gamma->blue + size);
    ramps.push_back(std::move(read));
  }
  return success(std::move(ramps));
}

}  // namespace zel::tools
