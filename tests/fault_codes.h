// The code the host reads after a fault of the emulated instrument, from
// the one table of it in fault_codes.def.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zel.h"

namespace zeltest {

struct FaultCode {
  const char* kind;
  const char* where;
  uint32_t code;
};

inline constexpr FaultCode kFaultCodes[] = {
#define FAULT_CODE(kind, where, code) {kind, where, code},
#include "tests/fault_codes.def"
#undef FAULT_CODE
};

// The code for a fault as the fault grammar writes it, "KIND[:TARGET...]";
// the empty text stands for no instrument at all. 0 when the table has no
// entry, which no failure gives.
inline uint32_t hostCodeFor(std::string_view fault) {
  std::string kind(fault.substr(0, fault.find(':')));
  std::string target;
  if (fault.empty()) {
    kind = "absent";
  } else if (fault.find(':') != std::string_view::npos) {
    const std::string_view rest = fault.substr(fault.find(':') + 1);
    target = std::string(rest.substr(0, rest.find(':')));
  }
  if (target.empty()) {
    target = kind == "busy" ? "claim" : "any";
  }
  const bool command = target != "claim" && target != "open";
  for (const std::string_view where : {std::string_view(target), std::string_view(command ? "command" : "")}) {
    for (const FaultCode& entry : kFaultCodes) {
      if (kind == entry.kind && where == entry.where) {
        return entry.code;
      }
    }
  }
  return 0;
}

}  // namespace zeltest
