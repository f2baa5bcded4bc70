// When the faults strike: each fault counts the occurrences of its target
// (a command counts for "any" too) and strikes from its FROM-th one on, for
// COUNT of them. Occurrences are counted in 64 bits, so that neither a long
// session nor a FROM or COUNT near 2^32 wraps.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "emulator/model/fault_grammar.h"

namespace zel::emulator {

class FaultSchedule {
 public:
  void add(const Fault& fault) { faults_.push_back({fault, fault.fromCall}); }
  // Adds a fault whose FROM counts the occurrences from now on, not from
  // the start: what a fault given while the host runs means.
  void addFromNow(const Fault& fault) {
    const auto seen = occurrences_.find(fault.target);
    faults_.push_back({fault, fault.fromCall + (seen != occurrences_.end() ? seen->second : 0)});
  }
  // Removes every fault and restarts the counting of occurrences, so that a
  // fault added afterwards counts its fromCall from here.
  void clear() {
    faults_.clear();
    occurrences_.clear();
  }
  // Counts one occurrence of target and gives the fault that strikes it,
  // the first one added when several do; None when none does. A fault of
  // kind None strikes nothing and hides no other.
  FaultKind next(int target);

 private:
  struct Scheduled {
    Fault fault;
    uint64_t firstOccurrence;  // fault.fromCall, from the start of the count
  };
  std::vector<Scheduled> faults_;
  std::map<int, uint64_t> occurrences_;
};

}  // namespace zel::emulator
