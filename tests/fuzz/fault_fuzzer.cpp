// The fault grammar (zel-emulate --fault and the control channel's fault
// lines): any text is a fault the instrument can show, or refused with a
// reason.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "emulator/model/fault_grammar.h"
#include "tests/fuzz/parser_fuzz.h"

namespace {

// A target as the grammar writes it: a name or an opcode in decimal.
std::string targetWord(int target) {
  switch (target) {
    case zel::emulator::kTargetOpenRequest:
      return "open";
    case zel::emulator::kTargetClaim:
      return "claim";
    case zel::emulator::kTargetAnyCommand:
      return "any";
    default:
      return std::to_string(target);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using zel::emulator::FaultParse;
  using zelfuzz::require;
  const std::string text(zelfuzz::textOf(data, size));
  const FaultParse parsed = zel::emulator::readFault(text);
  require(parsed.fault.has_value() == parsed.error.empty());
  require(zel::emulator::parseFault(text).has_value() == parsed.fault.has_value());
  if (!parsed.fault) {
    return 0;
  }
  const zel::emulator::Fault& fault = *parsed.fault;
  require(std::strcmp(zel::emulator::faultKindName(fault.kind), "?") != 0);
  require(fault.fromCall >= 1);
  require(fault.target >= 0 && fault.target <= zel::emulator::kTargetAnyCommand);
  // What was read is read again from its own written form.
  const std::string written = std::string(zel::emulator::faultKindName(fault.kind)) + ":" + targetWord(fault.target) +
                              ":" + std::to_string(fault.fromCall) + ":" + std::to_string(fault.count);
  const FaultParse again = zel::emulator::readFault(written);
  require(again.fault.has_value());
  require(again.fault->kind == fault.kind && again.fault->target == fault.target &&
          again.fault->fromCall == fault.fromCall && again.fault->count == fault.count);
  return 0;
}
