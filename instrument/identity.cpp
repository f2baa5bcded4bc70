// The identity read: CMD_GET_ID_TEXT, then CMD_GET_IDENTITY, over one
// connection.
#include "instrument/identity.h"

#include <cstring>

#include "link/transaction.h"

namespace zel {

int getIdText(DeviceConnection connection, uint8_t (&reply)[ZEL_ID_TEXT_REPLY_SIZE]) {
  if (connection == nullptr) {
    return kLinkFailed;
  }
  return transact(connection, CMD_GET_ID_TEXT, nullptr, ZEL_ID_TEXT_PAYLOAD_SIZE, reply, ZEL_ID_TEXT_REPLY_SIZE,
                  ZEL_ID_TEXT_CHECKSUMMED);
}

int getIdentity(DeviceConnection connection, uint8_t (&reply)[ZEL_IDENTITY_REPLY_SIZE]) {
  if (connection == nullptr) {
    return kLinkFailed;
  }
  return transact(connection, CMD_GET_IDENTITY, nullptr, ZEL_IDENTITY_PAYLOAD_SIZE, reply, ZEL_IDENTITY_REPLY_SIZE,
                  ZEL_IDENTITY_CHECKSUMMED);
}

int readIdentity(uint8_t (&idText)[ZEL_ID_TEXT_SIZE], uint8_t& model) {
  DeviceConnection connection = nullptr;
  if (openConnection(&connection) != kLinkOk) {
    return kLinkFailed;
  }
  // The instrument expects the text request first, although its reply is
  // not used.
  uint8_t textReply[ZEL_ID_TEXT_REPLY_SIZE];
  uint8_t identityReply[ZEL_IDENTITY_REPLY_SIZE];
  if (getIdText(connection, textReply) != kLinkOk || getIdentity(connection, identityReply) != kLinkOk) {
    closeConnection(connection);
    return kLinkFailed;
  }
  std::memcpy(idText, identityReply + ZEL_IDENTITY_ID_TEXT_OFFSET, ZEL_ID_TEXT_SIZE);
  model = identityReply[ZEL_IDENTITY_MODEL_OFFSET];
  closeConnection(connection);
  return kLinkOk;
}

}  // namespace zel
