// A URB the host submits: its transfer answered by the model (or by a
// recording) and kept, finished or not, until the host reaps it.
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "emulator/capture/replay.h"
#include "emulator/umockdev/ioctl_data.h"
#include "emulator/umockdev/umockdev_transport.h"
#include "emulator/umockdev/umockdev_transport_internal.h"

namespace zel::emulator {

namespace {

// The URB status that stands for a finished model step.
int urbStatus(Outcome outcome) {
  switch (outcome) {
    case Outcome::Ok:
      return 0;
    case Outcome::Stall:
      return -EPIPE;
    case Outcome::Busy:
      return -EBUSY;
    case Outcome::Gone:
      return -ESHUTDOWN;
    case Outcome::NoAnswer:
      break;
  }
  return -EPROTO;
}

}  // namespace

void UmockdevTransport::submitUrb(Client& client, UMockdevIoctlClient* ioctlClient) {
  client.emptyReaps = 0;
  UMockdevIoctlData* urbData = resolve(umockdev_ioctl_client_get_arg(ioctlClient), 0, sizeof(usbdevfs_urb));
  if (urbData == nullptr) {
    fail(ioctlClient, EFAULT);
    return;
  }
  auto* urb = reinterpret_cast<usbdevfs_urb*>(urbData->data);
  const size_t bufferLength = urb->buffer_length > 0 ? static_cast<size_t>(urb->buffer_length) : 0;
  IoctlData buffer(bufferLength > 0 ? resolve(urbData, offsetof(usbdevfs_urb, buffer), bufferLength) : nullptr);
  if (bufferLength > 0 && buffer.data == nullptr) {
    umockdev_ioctl_data_unref(urbData);
    fail(ioctlClient, EFAULT);
    return;
  }
  uint8_t* bytes = buffer.data != nullptr ? buffer.data->data : nullptr;

  Outcome outcome = Outcome::Ok;
  int actualLength = 0;
  int overflowStatus = 0;
  const bool knownType = (urb->type == USBDEVFS_URB_TYPE_CONTROL && bufferLength >= kSetupPacketSize) ||
                         urb->type == USBDEVFS_URB_TYPE_BULK;
  // A bulk-IN reply, recorded or the model's: what fits in the buffer, and
  // an overflow when the reply is longer.
  const auto deliver = [&](const InReply& reply) {
    const size_t delivered = std::min(reply.bytes.size(), bufferLength);
    if (delivered > 0) {
      std::memcpy(bytes, reply.bytes.data(), delivered);
    }
    actualLength = static_cast<int>(delivered);
    if (reply.bytes.size() > bufferLength) {
      overflowStatus = -EOVERFLOW;
    }
  };
  if (replay_ != nullptr && knownType) {
    InReply reply;
    outcome = replayUrb(urb->type, urb->endpoint, bytes, bufferLength, reply);
    const bool bulk = urb->type == USBDEVFS_URB_TYPE_BULK;
    if (bulk && (urb->endpoint & 0x80u) == 0) {
      actualLength = static_cast<int>(bufferLength);
      replyDueIn(client, replay_->pendingReplyDelayMs());
    } else if (bulk) {
      deliver(reply);
    }
  } else if (urb->type == USBDEVFS_URB_TYPE_CONTROL && bufferLength >= kSetupPacketSize) {
    // Only requests without a data stage exist in this protocol.
    outcome = model_.onControl(decodeSetupPacket(bytes));
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80u) == 0) {
    outcome = model_.onBulkOut(urb->endpoint, bytes, bufferLength);
    actualLength = static_cast<int>(bufferLength);
    replyDueIn(client, model_.pendingReplyDelayMs());
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
    const InReply reply = model_.onBulkIn(urb->endpoint, bufferLength);
    outcome = reply.outcome;
    deliver(reply);
  } else {
    umockdev_ioctl_data_unref(urbData);
    fail(ioctlClient, EINVAL);
    return;
  }

  if (outcome == Outcome::Gone && !plugged_) {
    // Already off the bus before this URB: the kernel refuses it outright.
    umockdev_ioctl_data_unref(urbData);
    fail(ioctlClient, ENODEV);
    return;
  }
  Urb pending;
  pending.data = urbData;
  pending.done = outcome != Outcome::NoAnswer;
  if (pending.done) {
    urb->status = overflowStatus != 0 && outcome == Outcome::Ok ? overflowStatus : urbStatus(outcome);
    urb->actual_length = outcome == Outcome::Ok ? actualLength : 0;
    const bool isReply = urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80u) != 0;
    if (isReply && outcome != Outcome::Gone) {
      holdUntilReplyReady(client, pending);
    }
  }
  client.urbs.push_back(pending);
  succeed(ioctlClient);
}

}  // namespace zel::emulator
