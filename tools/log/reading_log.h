// Logs for scripts and spreadsheets: a CSV header and rows, or one JSON
// object per reading, with the same fields; a value that is not available
// is empty in CSV and null in JSON.
#pragma once

#include <string>

#include "tools/reading/reading.h"

namespace zel::tools {

enum class Quantity { Xyz, Ambient };

// A log of corrected readings (`correction` names the matrix, as
// correctionLogName gives it) ends each row with a field "correction"
// that names it; the other fields keep their places.

// The header line (without the newline) of a CSV log.
std::string csvHeader(Quantity quantity, const std::string& correction = {});

// One row (without the newline) for a reading.
std::string csvRow(const Reading& reading, Quantity quantity, const std::string& correction = {});

// One JSON object (without the newline) for a reading.
std::string jsonRow(const Reading& reading, Quantity quantity, const std::string& correction = {});

// A failure that ends a run before any reading: step, error, code, flag.
std::string jsonFailure(const Failure& failure);

// The error's name from zel.h, or nullptr for a code this tool does not know.
const char* failureName(const Failure& failure);

}  // namespace zel::tools
