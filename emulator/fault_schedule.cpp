/*
 * Decides whether a fault strikes the current step: it first advances the counters, then walks the
 * faults in insertion order and returns at the first whose window covers the count.
 */
#include "emulator/fault_schedule.h"

namespace zel::emulator {

FaultKind FaultSchedule::next(int target) {
  const unsigned occurrence = ++occurrences_[target];
  unsigned anyOccurrence = 0;
  const bool isCommand = target <= 0xFF;
  if (isCommand) {
    anyOccurrence = ++occurrences_[kTargetAnyCommand];
  }
  for (const Fault& fault : faults_) {
    unsigned seen = 0;
    if (fault.target == target) {
      seen = occurrence;
    } else if (isCommand && fault.target == kTargetAnyCommand) {
      seen = anyOccurrence;
    } else {
      continue;
    }
    // FROM 2 with COUNT 3 covers occurrences 2, 3 and 4.
    if (seen >= fault.fromCall && (fault.count == 0 || seen < fault.fromCall + fault.count)) {
      return fault.kind;
    }
  }
  return FaultKind::None;
}

}  // namespace zel::emulator
