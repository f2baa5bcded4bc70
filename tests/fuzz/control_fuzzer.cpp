// The control channel's lines (zel-emulate control), each run by the
// command interpreter against a real emulated instrument: every line gets
// one answer line, "ok" or "error: " and a reason, and the instrument
// serves on.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "emulator/control/control_commands.h"
#include "emulator/umockdev/umockdev_control.h"
#include "tests/fuzz/parser_fuzz.h"

namespace {

using zelfuzz::require;

// Enough lines to mix colours, faults and plugging; few enough to keep
// each input fast (a replug builds the device anew).
constexpr size_t kMaxLinesPerInput = 32;

// One emulated instrument for the whole run: umockdev allows one testbed
// per process.
zel::emulator::UmockdevTransport& device() {
  static zel::emulator::UmockdevTransport* instance = new zel::emulator::UmockdevTransport();
  return *instance;
}

// Each input starts from the instrument as it was made.
void reset(zel::emulator::UmockdevTransport& instrument) {
  instrument.clearFaults();
  if (!instrument.plugged()) {
    instrument.replug();
  }
  instrument.withModel([](zel::emulator::InstrumentModel& model) { model = zel::emulator::InstrumentModel(); });
}

bool isAnswer(const std::string& answer) {
  if (answer.find('\n') != std::string::npos) {
    return false;
  }
  return answer == "ok" || (answer.rfind("error: ", 0) == 0 && answer.size() > 7);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zel::emulator::UmockdevTransport& instrument = device();
  reset(instrument);
  std::string_view text = zelfuzz::textOf(data, size);
  for (size_t lines = 0; !text.empty() && lines < kMaxLinesPerInput; ++lines) {
    const size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    const bool wasPlugged = instrument.plugged();
    const std::string answer = zel::emulator::runControlCommand(instrument, line);
    require(isAnswer(answer));
    // A refused line changes nothing.
    if (answer != "ok") {
      require(instrument.plugged() == wasPlugged);
    }
  }
  return 0;
}
