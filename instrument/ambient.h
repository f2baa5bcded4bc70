// The ambient-light reading: one command, a 16-bit value.
#pragma once

namespace zel {

// What readAmbient returns: a reading taken, or none.
constexpr int ZEL_AMBIENT_TAKEN = 1;
constexpr int ZEL_AMBIENT_NONE = 0;

// Opens its own connection and sends CMD_READ_AMBIENT. Returns ZEL_AMBIENT_TAKEN with
// `reading` holding the value (0 to 65535, exact);
// ZEL_AMBIENT_NONE when no reading was taken, `reading` untouched and the reason in state.linkError.
int readAmbient(double& reading);

}  // namespace zel
