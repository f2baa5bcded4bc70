// What the meter page is told, as one line of JSON each: a reading (its
// log row, the same fields as zel-read xyz --json, with the advice for a
// failure), the session's state (with serve --patches, the run's), and the
// loci the u'v' diagram draws.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "tools/reading/reading.h"

namespace zel::tools::serve {

// The instrument as it answered: what the state shows about it.
enum class InstrumentStatus { Reading, Failing, Unplugged };

struct MeterState {
  unsigned model = 0;
  std::string idJson;  // the identification text, inside a JSON string already
  int32_t calibration = 0;
  uint32_t intervalMs = 0;
  bool paused = false;
  std::optional<Xyz> white;
  std::optional<Xyz> target;
  InstrumentStatus instrument = InstrumentStatus::Reading;
  std::string notice;       // the last control that could not be carried out, and why
  std::string patchesJson;  // serve --patches: the run (patchViewJson); empty for the meter
  std::string aimJson;      // the adjustment's aim, as JSON; empty: none
};

// With `correction`, the name of the matrix the reading went through; with
// `adjustment`, the reading's figures against the aim as JSON.
std::string readingJson(const Reading& reading, const std::string& correction = {},
                        const std::string& adjustment = "null");

std::string stateJson(const MeterState& state);

// The spectral locus and the Planckian locus (1000 K to 20000 K) in CIE
// 1976 u'v', as [u', v'] pairs.
std::string lociJson();

// `text` as a JSON string with its quotes.
std::string jsonString(const std::string& text);

}  // namespace zel::tools::serve
