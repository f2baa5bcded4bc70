// The identity read: the instrument's model byte and identification text.
#pragma once

#include <cstdint>

#include "instrument/commands.h"
#include "link/connection.h"

namespace zel {

// One command each, no payload, no checksum. Return transact's result
// (kLinkOk or kLinkFailed); kLinkFailed at once, sending nothing, when given
// no connection.
int getIdText(DeviceConnection connection, uint8_t (&reply)[ZEL_ID_TEXT_REPLY_SIZE]);
int getIdentity(DeviceConnection connection, uint8_t (&reply)[ZEL_IDENTITY_REPLY_SIZE]);

// Opens its own connection and sends CMD_GET_ID_TEXT, then CMD_GET_IDENTITY.
// Returns kLinkOk and writes idText and model on success; kLinkFailed on
// any failure, the outputs untouched and the reason in state.linkError.
int readIdentity(uint8_t (&idText)[ZEL_ID_TEXT_SIZE], uint8_t& model);

}  // namespace zel
