// The ramps through GDI: SetDeviceGammaRamp on each attached display
// device's context, 256 entries a channel. Windows itself refuses ramps
// that stray far from a linear one.
#include <windows.h>

#include "tools/gamma_ramps/gamma_ramps.h"
#include "tools/platform/wide_text_windows.h"

namespace zel::tools {

namespace {

constexpr std::size_t kWindowsRampSize = 256;

struct Device {
  std::string name;
  std::wstring wideName;
};

Outcome<std::vector<Device>> devicesOf(const std::string& wanted) {
  std::vector<Device> devices;
  DISPLAY_DEVICEW device{};
  device.cb = sizeof device;
  for (DWORD i = 0; EnumDisplayDevicesW(nullptr, i, &device, 0); ++i) {
    if (device.StateFlags & DISPLAY_DEVICE_ATTACHED_TO_DESKTOP) {
      const std::string name = utf8(std::wstring(device.DeviceName));
      if (wanted.empty() || wanted == name) devices.push_back({name, device.DeviceName});
    }
    device = DISPLAY_DEVICEW{};
    device.cb = sizeof device;
  }
  if (devices.empty()) {
    return failure<std::vector<Device>>(wanted.empty() ? "no display is attached to the desktop"
                                                       : "no display '" + wanted + "' is attached to the desktop");
  }
  return success(std::move(devices));
}

}  // namespace

Outcome<std::vector<std::string>> loadGammaRamps(const GammaRamp& ramp, const std::string& output) {
  const Outcome<std::vector<Device>> devices = devicesOf(output);
  if (!devices) return failure<std::vector<std::string>>(devices.error);
  const GammaRamp fitted = resampledRamp(ramp, kWindowsRampSize);
  WORD table[3][kWindowsRampSize];
  for (std::size_t c = 0; c < 3; ++c) {
    for (std::size_t i = 0; i < kWindowsRampSize; ++i) table[c][i] = fitted.channels[c][i];
  }
  std::vector<std::string> loaded;
  for (const Device& device : *devices) {
    HDC context = CreateDCW(L"DISPLAY", device.wideName.c_str(), nullptr, nullptr);
    if (!context) return failure<std::vector<std::string>>("cannot open display " + device.name);
    const BOOL set = SetDeviceGammaRamp(context, table);
    DeleteDC(context);
    if (!set) {
      return failure<std::vector<std::string>>("display " + device.name +
                                               " refused the ramp (Windows takes only ramps near a linear one)");
    }
    loaded.push_back(device.name);
  }
  return success(std::move(loaded));
}

Outcome<std::vector<OutputRamp>> readGammaRamps(const std::string& output) {
  const Outcome<std::vector<Device>> devices = devicesOf(output);
  if (!devices) return failure<std::vector<OutputRamp>>(devices.error);
  std::vector<OutputRamp> ramps;
  for (const Device& device : *devices) {
    HDC context = CreateDCW(L"DISPLAY", device.wideName.c_str(), nullptr, nullptr);
    if (!context) return failure<std::vector<OutputRamp>>("cannot open display " + device.name);
    WORD table[3][kWindowsRampSize];
    const BOOL got = GetDeviceGammaRamp(context, table);
    DeleteDC(context);
    // Nothing shown for it would read as a success with no display.
    if (!got) {
      return failure<std::vector<OutputRamp>>("display " + device.name + " gives no ramp (GetDeviceGammaRamp failed)");
    }
    OutputRamp read{device.name, {}};
    for (std::size_t c = 0; c < 3; ++c) read.ramp.channels[c].assign(table[c], table[c] + kWindowsRampSize);
    ramps.push_back(std::move(read));
  }
  return success(std::move(ramps));
}

}  // namespace zel::tools
