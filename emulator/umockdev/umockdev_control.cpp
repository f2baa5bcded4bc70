// The umockdev transport's instrument as the control commands' target.
#include "emulator/umockdev/umockdev_control.h"

#include "emulator/control/control_commands.h"

namespace zel::emulator {

namespace {

class UmockdevControlTarget : public ControlTarget {
 public:
  UmockdevControlTarget(UmockdevTransport& device, ControlledDisplay* display) : device_(device), display_(display) {}
  std::string withModel(const std::function<std::string(InstrumentModel&)>& fn) override {
    return device_.withModel(fn);
  }
  void clearFaults() override { device_.clearFaults(); }
  void unplug() override { device_.unplug(); }
  void replug() override { device_.replug(); }
  ControlledDisplay* display() override { return display_; }

 private:
  UmockdevTransport& device_;
  ControlledDisplay* display_;
};

}  // namespace

std::string runControlCommand(UmockdevTransport& device, std::string_view line, ControlledDisplay* display) {
  UmockdevControlTarget target(device, display);
  return runControlCommand(static_cast<ControlTarget&>(target), line);
}

}  // namespace zel::emulator
