// The usbdevfs ioctls a host makes on the device node, answered from the
// model: capabilities, claims, and the URBs it reaps and discards.
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "emulator/umockdev/ioctl_data.h"
#include "emulator/umockdev/umockdev_transport.h"
#include "emulator/umockdev/umockdev_transport_internal.h"

namespace zel::emulator {

namespace {

// Requests enter through handleIoctl, and serve picks the branch by request number with mutex_
// held. Each branch answers through succeed or fail before serve returns true; on false nothing
// has been answered here. A submitted URB stays in its client's list, finished or discarded, until
// reapUrb hands it back. Reaping can let the lock go while it waits, so other threads may change
// the URBs meanwhile.
void reportCapabilities(UMockdevIoctlClient* ioctlClient) {
  IoctlData caps(resolve(umockdev_ioctl_client_get_arg(ioctlClient), 0, sizeof(uint32_t)));
  if (caps.data == nullptr) {
    fail(ioctlClient, EFAULT);
    return;
  }
  const uint32_t value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                         USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
  std::memcpy(caps.data->data, &value, sizeof value);
  succeed(ioctlClient);
}

}  // namespace

int UmockdevTransport::handleIoctl(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* ioctlClient, void* self) {
  auto* owner = static_cast<UmockdevTransport*>(self);
  return owner->serve(ioctlClient) ? TRUE : FALSE;
}

bool UmockdevTransport::serve(UMockdevIoctlClient* ioctlClient) {
  std::unique_lock<std::mutex> lock(mutex_);
  const auto found = clients_.find(ioctlClient);
  if (found == clients_.end()) {
    return false;
  }
  Client& client = *found->second;
  const unsigned long request = umockdev_ioctl_client_get_request(ioctlClient);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES:
      reportCapabilities(ioctlClient);
      return true;
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE:
      claimOrRelease(ioctlClient, request);
      // Claims and submissions reach the model, so its traffic and presence are followed up once
      // the answer is set. Reaping and discarding only touch the URB list.
      reportNewTraffic();
      followModelPresence();
      return true;
    case USBDEVFS_SUBMITURB:
      submitUrb(client, ioctlClient);
      reportNewTraffic();
      followModelPresence();
      return true;
    case USBDEVFS_REAPURBNDELAY:
      reapUrb(client, ioctlClient, lock);
      pauseAfterEmptyReap(client, lock);
      return true;
    case USBDEVFS_DISCARDURB:
      discardUrb(client, ioctlClient);
      return true;
    default:
      return false;
  }
}

void UmockdevTransport::claimOrRelease(UMockdevIoctlClient* ioctlClient, unsigned long request) {
  IoctlData number(resolve(umockdev_ioctl_client_get_arg(ioctlClient), 0, sizeof(unsigned int)));
  if (number.data == nullptr) {
    fail(ioctlClient, EFAULT);
    return;
  }
  unsigned int interfaceNumber = 0;
  std::memcpy(&interfaceNumber, number.data->data, sizeof interfaceNumber);
  const auto iface = static_cast<uint8_t>(interfaceNumber);
  if (request == USBDEVFS_RELEASEINTERFACE) {
    model_.onRelease(iface);
    succeed(ioctlClient);
    return;
  }
  const Outcome outcome = model_.onClaim(iface);
  if (outcome == Outcome::Ok) {
    succeed(ioctlClient);
  } else {
    // Gone becomes ENODEV; every other refusal looks to the host like an interface that another
    // program holds.
    fail(ioctlClient, outcome == Outcome::Gone ? ENODEV : EBUSY);
  }
}

void UmockdevTransport::reapUrb(Client& client, UMockdevIoctlClient* ioctlClient, std::unique_lock<std::mutex>& lock) {
  // This can wait up to 50 ms, so the search for a finished URB must come after it.
  waitForDueUrb(client, lock);
  const auto done = std::find_if(client.urbs.begin(), client.urbs.end(), [](const Urb& urb) { return urb.done; });
  if (done == client.urbs.end()) {
    // pauseAfterEmptyReap reads this count: the first empty answer costs no pause, the second 1
    // ms, the sixth and later ones 5 ms.
    ++client.emptyReaps;
    fail(ioctlClient, EAGAIN);
    return;
  }
  client.emptyReaps = 0;
  IoctlData slot(resolve(umockdev_ioctl_client_get_arg(ioctlClient), 0, sizeof(void*)));
  if (slot.data == nullptr) {
    fail(ioctlClient, EFAULT);
    return;
  }
  // Our reference is dropped only after the slot has been filled from the URB. When the slot could
  // not be resolved above, the URB is still in the list and a later reap can fetch it.
  umockdev_ioctl_data_set_ptr(slot.data, 0, done->data);
  umockdev_ioctl_data_unref(done->data);
  client.urbs.erase(done);
  succeed(ioctlClient);
}

void UmockdevTransport::discardUrb(Client& client, UMockdevIoctlClient* ioctlClient) {
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(ioctlClient);
  uintptr_t address = 0;
  std::memcpy(&address, arg->data, sizeof address);
  for (Urb& urb : client.urbs) {
    // A finished URB can't be discarded and ends in EINVAL. One held back for its reply time has
    // done still false, so it can.
    if (!urb.done && urb.data->client_addr == address) {
      auto* record = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
      // The URB is not removed: it counts as done, and the next reap returns it with -ENOENT and
      // no data.
      record->status = -ENOENT;
      record->actual_length = 0;
      urb.done = true;
      succeed(ioctlClient);
      return;
    }
  }
  fail(ioctlClient, EINVAL);
}

}  // namespace zel::emulator
