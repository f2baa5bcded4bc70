// The traffic log of zel-emulate --log: one line per exchange.
#pragma once

#include <string>

#include "emulator/model/traffic.h"

namespace zel::emulator {

// The kind of exchange, its endpoint or request fields, the bytes in hex
// and the outcome, e.g. "bulk-in ep=0x81 max=13 len=13 00 00 ... -> ok".
std::string formatTraffic(const TrafficRecord& record);

}  // namespace zel::emulator
