// The clocks of a run: the wall clock for timestamps, a steady one for the
// time since the run started.
#include "tools/cli/session/run_clock.h"

#include "tools/reading/reading.h"

namespace zel::tools {

RunClock::RunClock() : start_(std::chrono::steady_clock::now()) {}

std::string RunClock::timestamp() const {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return isoTimestamp(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

double RunClock::seconds() const {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
}

int64_t RunClock::milliseconds() const {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_).count();
}

}  // namespace zel::tools
