// When the faults strike: each fault counts the occurrences of its target
// (a command counts for "any" too) and strikes from its FROM-th one on, for
// COUNT of them.
#pragma once

#include <map>
#include <vector>

#include "emulator/fault_grammar.h"

namespace zel::emulator {

class FaultSchedule {
 public:
  void add(const Fault& fault) { faults_.push_back(fault); }
  // Adds a fault whose FROM counts the occurrences from now on, not from
  // the start: what a fault given while the host runs means.
  void addFromNow(Fault fault) {
    const auto seen = occurrences_.find(fault.target);
    fault.fromCall += seen != occurrences_.end() ? seen->second : 0;
    faults_.push_back(fault);
  }
  // Removes every fault and restarts the counting of occurrences, so that a
  // fault added afterwards counts its fromCall from here.
  void clear() {
    faults_.clear();
    occurrences_.clear();
  }
  // Counts one occurrence of target and gives the fault that strikes it,
  // the first one added when several do; None when none does.
  FaultKind next(int target);

 private:
  std::vector<Fault> faults_;
  std::map<int, unsigned> occurrences_;
};

}  // namespace zel::emulator
