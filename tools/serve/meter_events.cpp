// The meter page's events as JSON.
#include "tools/serve/meter_events.h"

#include <cstdio>
#include <vector>

#include "tools/log/reading_log.h"
#include "tools/plot/plot_loci.h"
#include "tools/reading/error_names.h"
#include "tools/reading/read_format.h"

namespace zel::tools::serve {

namespace {

constexpr double kLocusFromKelvin = 1000.0;
constexpr double kLocusToKelvin = 20000.0;
constexpr int kUvDecimals = 6;

const char* statusName(InstrumentStatus status) {
  switch (status) {
    case InstrumentStatus::Reading:
      return "reading";
    case InstrumentStatus::Failing:
      return "failing";
    case InstrumentStatus::Unplugged:
      return "unplugged";
  }
  // Reached only by a value outside the enum; the JSON still gets a valid word.
  return "reading";
}

std::string xyzJson(const std::optional<Xyz>& colour) {
  if (!colour) return "null";
  return "[" + fixedText(colour->X, 3) + "," + fixedText(colour->Y, 3) + "," + fixedText(colour->Z, 3) + "]";
}

// For example, x = y = 1/3 goes in as X = Y = Z = 1/3 and comes out as about [0.210526,0.473684].
std::string uvPointsJson(const std::vector<Chromaticity>& xyPoints) {
  std::string text = "[";
  for (const Chromaticity& xy : xyPoints) {
    // u'v' of an x, y chromaticity: the same as of X, Y, Z with Y = y.
    const std::optional<Chromaticity> uv = uvPrimeOf(Xyz{xy.first, xy.second, 1.0 - xy.first - xy.second});
    if (!uv) continue;
    // Tests the text, not the point's position: if the first point were skipped, a position test
    // would leave a stray comma after the bracket.
    if (text.size() > 1) text += ",";
    text += "[" + fixedText(uv->first, kUvDecimals) + "," + fixedText(uv->second, kUvDecimals) + "]";
  }
  return text + "]";
}

}  // namespace

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (const char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters; as unsigned they go through unchanged.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (byte < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(byte));
      quoted += escaped;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string readingJson(const Reading& reading, const std::string& correction, const std::string& adjustment) {
  const ErrorName* error = reading.failure ? findErrorName(reading.failure->code) : nullptr;
  const std::string advice = error != nullptr ? jsonString(error->help) : std::string("null");
  return "{\"row\":" + jsonRow(reading, Quantity::Xyz, correction) + ",\"advice\":" + advice +
         ",\"adjustment\":" + adjustment + "}";
}

std::string stateJson(const MeterState& state) {
  return "{\"model\":" + std::to_string(state.model) + ",\"id_text\":\"" + state.idJson +
         "\",\"calibration\":" + std::to_string(state.calibration) +
         ",\"interval_ms\":" + std::to_string(state.intervalMs) + ",\"paused\":" + (state.paused ? "true" : "false") +
         ",\"white\":" + xyzJson(state.white) + ",\"target\":" + xyzJson(state.target) + ",\"instrument\":\"" +
         statusName(state.instrument) + "\",\"notice\":" + jsonString(state.notice) +
         ",\"patches\":" + (state.patchesJson.empty() ? std::string("null") : state.patchesJson) +
         ",\"aim\":" + (state.aimJson.empty() ? std::string("null") : state.aimJson) + "}";
}

std::string lociJson() {
  return "{\"spectral\":" + uvPointsJson(plot::spectralLocus()) +
         ",\"planckian\":" + uvPointsJson(plot::planckianLocus(kLocusFromKelvin, kLocusToKelvin)) + "}";
}

}  // namespace zel::tools::serve
