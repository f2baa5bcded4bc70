// One command transaction: the request frame out, the reply frame back and
// checked, through one fixed local buffer.
#include "link/transaction.h"

#include <libusb.h>

#include <cstdlib>
#include <cstring>

#include "api/state.h"
#include "link/link_error.h"
#include "zel.h"

namespace zel {

namespace {

bool lengthFits(int32_t length) { return length >= 0 && length <= ZEL_FRAME_MAX_DATA; }

}  // namespace

int replyChecksumOk(const uint8_t* data, int32_t length) {
  if (length < 1) {
    return 0;  // no checksum byte to compare
  }
  const auto last = static_cast<size_t>(length - 1);
  return sum8(data, last) == data[last] ? 1 : 0;
}

int transact(DeviceConnection connection, uint8_t opcode, const uint8_t* payload, int32_t payloadLength, uint8_t* reply,
             int32_t replyLength, bool verifyChecksum) {
  clearLinkError();
  // Refused before anything is sent or the buffer is touched: a length past
  // the buffer would overrun it, and an empty reply has no checksum byte.
  if (!lengthFits(payloadLength) || !lengthFits(replyLength) || (verifyChecksum && replyLength == 0)) {
    setLinkError(ZEL_ERR_INVALID_PARAMETER);
    return kLinkFailed;
  }

  uint8_t frame[ZEL_FRAME_BUFFER_SIZE];
  const FrameHeader header =
      makeFrameHeader(opcode, static_cast<uint16_t>(std::rand()), static_cast<uint16_t>(payloadLength));
  std::memcpy(frame, &header, sizeof header);
  if (payloadLength > 0) {
    std::memcpy(frame + ZEL_FRAME_HEADER_SIZE, payload, static_cast<size_t>(payloadLength));
  }

  int sent = 0;
  if (libusb_bulk_transfer(connection, ZEL_ENDPOINT_OUT, frame, payloadLength + ZEL_FRAME_HEADER_SIZE, &sent,
                           ZEL_TIMEOUT_MS) < 0) {
    setLinkError(ZEL_ERR_WRITE_FAILED);
    return kLinkFailed;
  }

  const int expected = replyLength + ZEL_FRAME_HEADER_SIZE;
  int received = 0;
  if (libusb_bulk_transfer(connection, ZEL_ENDPOINT_IN, frame, expected, &received, ZEL_TIMEOUT_MS) < 0) {
    setLinkError(ZEL_ERR_READ_FAILED);
    return kLinkFailed;
  }
  // A reply of the wrong size or with an error status is a failed receive:
  // it carries the read failure's code, so no failed call reports 0.
  if (received != expected || frame[ZEL_REPLY_STATUS_OFFSET] != ZEL_REPLY_STATUS_OK) {
    setLinkError(ZEL_ERR_READ_FAILED);
    return kLinkFailed;
  }

  if (replyLength > 0) {
    std::memcpy(reply, frame + ZEL_FRAME_HEADER_SIZE, static_cast<size_t>(replyLength));
  }
  if (verifyChecksum && replyChecksumOk(reply, replyLength) == 0) {
    setLinkError(ZEL_ERR_CHECKSUM);
    return kLinkFailed;
  }
  return kLinkOk;
}

}  // namespace zel
