// Logs for scripts and spreadsheets: a CSV header and rows, or one JSON
// object per reading, with the same fields; a value that is not available
// is empty in CSV and null in JSON.
#pragma once

#include <string>

#include "tools/reading/reading.h"

namespace zel::tools {

enum class Quantity { Xyz, Ambient };

// The header line (without the newline) of a CSV log.
std::string csvHeader(Quantity quantity);

// One row (without the newline) for a reading.
std::string csvRow(const Reading& reading, Quantity quantity);

// One JSON object (without the newline) for a reading.
std::string jsonRow(const Reading& reading, Quantity quantity);

// A failure that ends a run before any reading: step, error, code, flag.
std::string jsonFailure(const Failure& failure);

// The error's name from zel.h, or nullptr for a code this tool does not know.
const char* failureName(const Failure& failure);

}  // namespace zel::tools
