// The library's one process-wide state record. Every layer that records an
// error includes this header and nothing else from above it.
#pragma once

#include <cstdint>

namespace zel {

// An error record: a code (0 means no error) and a flag that is 0 or 1.
struct ErrorPair {
  uint32_t code;
  uint32_t flag;
};

struct LibraryState {
  uint8_t started;
  uint16_t productId;
  uint8_t model;
  // Stored as the caller gave it; the measurement takes it as unsigned and
  // refuses anything above 3.
  int32_t calibrationIndex;
  // The error the host reads.
  ErrorPair apiError;
  // Why the last link step failed.
  ErrorPair linkError;
};

// Zero at load; no code initialises it and nothing resets it as a whole.
extern LibraryState state;

}  // namespace zel
