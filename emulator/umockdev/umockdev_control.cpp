// The umockdev transport's instrument as the control commands' target.
#include "emulator/umockdev/umockdev_control.h"

#include "emulator/control/control_commands.h"

namespace zel::emulator {

namespace {

// Adapts the transport to ControlTarget by forwarding each call, leaving the locking to the
// transport. It holds only references, so the device and the display must outlive it.
class UmockdevControlTarget : public ControlTarget {
 public:
  UmockdevControlTarget(UmockdevTransport& device, const DisplayColours& display)
      : device_(device), display_(display) {}
  std::string withModel(const std::function<std::string(InstrumentModel&)>& fn) override {
    return device_.withModel(fn);
  }
  void clearFaults() override { device_.clearFaults(); }
  void unplug() override { device_.unplug(); }
  void replug() override { device_.replug(); }
  std::optional<std::array<double, 3>> displayed(const std::array<double, 3>& rgb, std::string& error) override {
    // With an empty display the base class decides the answer and the error; otherwise error is
    // left untouched.
    if (!display_) {
      return ControlTarget::displayed(rgb, error);
    }
    return display_(rgb);
  }

 private:
  UmockdevTransport& device_;
  const DisplayColours& display_;
};

}  // namespace

std::string runControlCommand(UmockdevTransport& device, std::string_view line, const DisplayColours& display) {
  UmockdevControlTarget target(device, display);
  // Seen as a ControlTarget, the target selects the overload from control_commands.h, so this
  // function does not call itself.
  return runControlCommand(static_cast<ControlTarget&>(target), line);
}

}  // namespace zel::emulator
