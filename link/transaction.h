// One command transaction: a request frame out on the bulk OUT endpoint, the
// reply frame back on the bulk IN endpoint, through one fixed local buffer.
#pragma once

#include <cstdint>

#include "link/connection.h"
#include "link/frame.h"

namespace zel {

// Sends `opcode` with `payloadLength` payload bytes (payload is not read
// when the length is 0) and receives `replyLength` bytes of reply data into
// reply[0 .. replyLength - 1]. Returns kLinkOk on success; kLinkFailed on
// failure, with state.linkError (flag 1) set to
//   ZEL_ERR_INVALID_PARAMETER  a length outside 0 to 2051, or a checksum
//                              asked of an empty reply; nothing was sent
//   ZEL_ERR_WRITE_FAILED       the OUT transfer failed (time-out included)
//   ZEL_ERR_READ_FAILED        the IN transfer failed, the reply is not
//                              exactly replyLength + 5 bytes, or its status
//                              byte is not 0; `reply` untouched
//   ZEL_ERR_CHECKSUM           checksum asked for and wrong; `reply` then
//                              holds the data as received
int transact(DeviceConnection connection, uint8_t opcode, const uint8_t* payload, int32_t payloadLength, uint8_t* reply,
             int32_t replyLength, bool verifyChecksum);

// 1 when data[length - 1] is the sum modulo 256 of data[0 .. length - 2],
// else 0. With length 1 the single byte must be 0; with no byte at all
// there is nothing to compare, and the answer is 0.
int replyChecksumOk(const uint8_t* data, int32_t length);

}  // namespace zel
