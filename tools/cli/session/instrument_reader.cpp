// Takes the readings of a run from the instrument through libzel.
#include "tools/cli/session/instrument_reader.h"

#include <cstdint>
#include <string>

#include "tools/terminal/terminal.h"
#include "zel.h"

namespace zel::tools {

Failure lastFailure(const char* step) {
  uint8_t flag = 0;
  const uint32_t code = ZEL_GetDetailedError(&flag);
  return Failure{step, code, flag};
}

Quantity quantityOf(const ReadOptions& options) {
  return options.ambient || options.command == Command::Ambient ? Quantity::Ambient : Quantity::Xyz;
}

InstrumentReader::InstrumentReader(const ReadOptions& options, const RunClock& clock, Derivation derivation)
    : options_(options),
      clock_(clock),
      derivation_(derivation),
      roundingBelowZero_(options.correction ? correctionRounding(*options.correction) : kNoRounding) {
  const std::optional<Reference>& white = whiteOption();
  if (white && !white->first) white_ = white->white;
}

Reading InstrumentReader::take() {
  const std::string when = clock_.timestamp();
  const double seconds = clock_.seconds();
  if (options_.ambient || options_.command == Command::Ambient) {
    uint16_t level = 0;
    beginPendingMeasurement();
    const int ok = ZEL_ReadAmbientLightLevel(&level);
    endPendingMeasurement();
    if (ok == 0) return failedReading(when, seconds, lastFailure("ambient"));
    return ambientReading(when, seconds, level);
  }
  int32_t raw[3] = {0, 0, 0};
  beginPendingMeasurement();
  const int ok = ZEL_GetXYZ(&raw[0], &raw[1], &raw[2]);
  endPendingMeasurement();
  if (ok == 0) return failedReading(when, seconds, lastFailure("xyz"));
  if (options_.correction) correctThousandths(*options_.correction, raw);
  Reading reading = xyzReading(when, seconds, raw, white_, target(), derivation_, roundingBelowZero_);
  const std::optional<Reference>& white = whiteOption();
  if (white && white->first && !white_ && reading.derived && reading.derived->xyz.X > 0.0 &&
      reading.derived->xyz.Y > 0.0 && reading.derived->xyz.Z > 0.0) {
    white_ = reading.derived->xyz;
    reading = xyzReading(when, seconds, raw, white_, target(), derivation_, roundingBelowZero_);
  }
  return reading;
}

std::optional<Xyz> InstrumentReader::target() const {
  if (options_.target) return options_.target;
  return options_.reference ? white_ : std::nullopt;
}

}  // namespace zel::tools
