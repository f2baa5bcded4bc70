// When the faults strike: each fault counts its target's occurrences and
// strikes from its FROM-th one on, for COUNT of them.
#include "emulator/model/fault_schedule.h"

namespace zel::emulator {

FaultKind FaultSchedule::next(int target) {
  const uint64_t occurrence = ++occurrences_[target];
  uint64_t anyOccurrence = 0;
  const bool isCommand = target <= 0xFF;
  if (isCommand) {
    anyOccurrence = ++occurrences_[kTargetAnyCommand];
  }
  for (const Scheduled& scheduled : faults_) {
    const Fault& fault = scheduled.fault;
    uint64_t seen = 0;
    if (fault.kind == FaultKind::None) {
      continue;
    }
    if (fault.target == target) {
      seen = occurrence;
    } else if (isCommand && fault.target == kTargetAnyCommand) {
      seen = anyOccurrence;
    } else {
      continue;
    }
    // seen - first < count rather than seen < first + count: no sum to wrap.
    if (seen >= scheduled.firstOccurrence && (fault.count == 0 || seen - scheduled.firstOccurrence < fault.count)) {
      return fault.kind;
    }
  }
  return FaultKind::None;
}

}  // namespace zel::emulator
