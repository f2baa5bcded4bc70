// The clocks of a run: the wall clock for the readings' timestamps, and a
// steady clock from the run's start for their times and the cadence.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace zel::tools {

class RunClock {
 public:
  RunClock();
  // Now, as an ISO 8601 timestamp in UTC to the millisecond.
  std::string timestamp() const;
  double seconds() const;
  int64_t milliseconds() const;

 private:
  std::chrono::steady_clock::time_point start_;
};

}  // namespace zel::tools
