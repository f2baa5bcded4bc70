// Takes the readings of a run from the instrument through libzel: X, Y, Z
// with the colour quantities the command line asks for (the reference
// white may be the first reading), or the ambient-light level.
#pragma once

#include <optional>

#include "tools/cli/core/read_options.h"
#include "tools/cli/session/run_clock.h"
#include "tools/log/reading_log.h"
#include "tools/reading/reading.h"

namespace zel::tools {

// The library's detailed error of the call that just failed at `step`.
Failure lastFailure(const char* step);

// Whether the run reads the ambient-light level or X, Y, Z.
Quantity quantityOf(const ReadOptions& options);

class InstrumentReader {
 public:
  // Each reading derives what `derivation` says.
  InstrumentReader(const ReadOptions& options, const RunClock& clock, Derivation derivation = Derivation::All);

  // One reading of the run's quantity; the timestamp is when the request
  // was sent.
  Reading take();

  // The white of CIELAB, once there is one.
  const std::optional<Xyz>& white() const { return white_; }

 private:
  // --white, or else --reference, names the white.
  const std::optional<Reference>& whiteOption() const { return options_.white ? options_.white : options_.reference; }
  // --target, or else the --reference white, is the colour differences
  // are measured from.
  std::optional<Xyz> target() const;

  const ReadOptions& options_;
  const RunClock& clock_;
  Derivation derivation_;
  // What the correction (if any) makes of the instrument's rounding.
  Xyz roundingBelowZero_;
  std::optional<Xyz> white_;
};

}  // namespace zel::tools
