// The floor of any implementation: exactly the libusb calls that one
// library call makes, with bytes captured from the library's own traffic,
// and no frame building, reply checks, decoding or arithmetic.
#pragma once

#include <cstdint>
#include <vector>

#include "emulator/model/instrument_model.h"

namespace floorusb {

struct Transaction {
  std::vector<uint8_t> request;  // the request frame as the library sent it
  int receiveLength = 0;         // what the library asked the IN transfer for
};

// One connection: init, open, claim, the open request, the transactions,
// release, close, exit.
struct Connection {
  std::vector<Transaction> transactions;
};

using Script = std::vector<Connection>;

// The connections and transactions in an instrument model's traffic log, as
// the device saw them: a connection from each open request on.
Script scriptFromTraffic(const std::vector<zel::emulator::TrafficRecord>& traffic);

// Makes the script's libusb calls for the given vendor and product ID.
// Returns true when every step succeeded and every reply came whole.
bool run(const Script& script, uint16_t vendorId, uint16_t productId);

}  // namespace floorusb
