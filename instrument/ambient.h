// The ambient-light reading: one command, a 16-bit value.
#pragma once

namespace zel {

// What readAmbient returns: a reading taken, or none. The opposite way
// round from kLinkOk and kLinkFailed, so never compared with those.
constexpr int kAmbientTaken = 1;
constexpr int kAmbientNone = 0;

// Opens its own connection and sends CMD_READ_AMBIENT. Returns
// kAmbientTaken with `reading` holding the value (0 to 65535, exact);
// kAmbientNone when no reading was taken, `reading` untouched and the
// reason in state.linkError.
int readAmbient(double& reading);

}  // namespace zel
