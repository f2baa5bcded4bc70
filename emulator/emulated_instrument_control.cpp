// The umockdev transport's instrument as the control commands' target.
#include "emulator/control_commands.h"

namespace zel::emulator {

namespace {

// Forwards each call straight to the wrapped device. It holds only a reference, so the device must
// outlive it.
class EmulatedInstrumentControl : public ControlTarget {
 public:
  explicit EmulatedInstrumentControl(EmulatedInstrument& device) : device_(device) {}
  std::string withModel(const std::function<std::string(InstrumentModel&)>& fn) override {
    return device_.withModel(fn);
  }
  void clearFaults() override { device_.clearFaults(); }
  void unplug() override { device_.unplug(); }
  void replug() override { device_.replug(); }

 private:
  EmulatedInstrument& device_;
};

}  // namespace

std::string runControlCommand(EmulatedInstrument& device, std::string_view line) {
  EmulatedInstrumentControl target(device);
  // The adapter lives on the stack for this one command, so nothing may keep a pointer to it
  // afterwards.
  return runControlCommand(static_cast<ControlTarget&>(target), line);
}

}  // namespace zel::emulator
