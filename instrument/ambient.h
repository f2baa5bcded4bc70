// The ambient-light reading: one command, a 16-bit value.
#pragma once

namespace zel {

// Opens its own connection and sends CMD_READ_AMBIENT. Returns 1 with
// `reading` holding the value (0 to 65535, exact); 0 when no reading was
// taken, `reading` untouched and the reason in state.linkError.
int readAmbient(double& reading);

}  // namespace zel
