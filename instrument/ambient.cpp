// The ambient-light reading: CMD_READ_AMBIENT over its own connection.
#include "instrument/ambient.h"

#include "instrument/codec.h"
#include "instrument/commands.h"
#include "link/transaction.h"

namespace zel {

int readAmbient(double& reading) {
  DeviceConnection connection = nullptr;
  if (openConnection(&connection) != kLinkOk) {
    return kAmbientNone;
  }
  uint8_t reply[ZEL_AMBIENT_REPLY_SIZE];
  const int result = transact(connection, CMD_READ_AMBIENT, ZEL_AMBIENT_PAYLOAD, ZEL_AMBIENT_PAYLOAD_SIZE, reply,
                              ZEL_AMBIENT_REPLY_SIZE, ZEL_AMBIENT_CHECKSUMMED);
  closeConnection(connection);
  if (result != kLinkOk) {
    return kAmbientNone;
  }
  // Both widenings are exact for every 16-bit value.
  const float value = static_cast<float>(readBe16(reply + ZEL_AMBIENT_VALUE_OFFSET));
  reading = static_cast<double>(value);
  return kAmbientTaken;
}

}  // namespace zel
