// The device on the testbed's bus: plugging it in and taking it off, as a
// caller or the model's own Gone asks.
#include <linux/usbdevice_fs.h>
#include <umockdev.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <string>

#include "emulator/umockdev/umockdev_transport.h"
#include "emulator/umockdev/umockdev_transport_internal.h"
#include "emulator/usb/usb_description.h"

namespace zel::emulator {

bool preloadActive() {
  // umockdev_in_mock_environment() caches its first answer, which is wrong
  // when asked before a testbed exists; the preload itself is the fact.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

void UmockdevTransport::unplug() {
  inWorker([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    // As with a pulled cable, whatever the host still waits for ends now.
    for (auto& [key, client] : clients_) {
      for (Urb& urb : client->urbs) {
        if (!urb.done) {
          auto* record = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
          record->status = -ESHUTDOWN;
          record->actual_length = 0;
          urb.done = true;
          urb.delayed = false;
        }
      }
    }
    urbsChanged_.notify_all();
    model_.unplug();
    removeDevice();
  });
}

void UmockdevTransport::replug() {
  inWorker([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    model_.replug();
    addDevice();
  });
}

bool UmockdevTransport::plugged() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return plugged_;
}

std::string UmockdevTransport::umockdevDir() const { return rootDir_; }

const char* UmockdevTransport::devNode() { return kDevNode; }

void UmockdevTransport::addDevice() {
  if (plugged_) {
    return;
  }
  // The handler must be in place before the device appears, or a host that
  // is quick to open it meets a node without one.
  GError* error = nullptr;
  if (!handlerAttached_ && !umockdev_testbed_attach_ioctl(testbed_, kDevNode, handler_, &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not attach the ioctl handler: " + message);
  }
  // Removing the device leaves the handler on the node path.
  handlerAttached_ = true;
  const std::string description = deviceDescription(ids_);
  if (!umockdev_testbed_add_from_string(testbed_, description.c_str(), &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev refused the device description: " + message);
  }
  plugged_ = true;
}

void UmockdevTransport::removeDevice() {
  if (!plugged_) {
    return;
  }
  if (preloadActive()) {
    umockdev_testbed_uevent(testbed_, kSysPath, "remove");
  }
  umockdev_testbed_remove_device(testbed_, kSysPath);
  plugged_ = false;
}

void UmockdevTransport::followModelPresence() {
  if (!model_.present()) {
    removeDevice();
  }
}

}  // namespace zel::emulator
