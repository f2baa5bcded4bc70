// The emulated instrument's life and its face to callers: the testbed made
// and torn down, the host's connections followed, and the model's faults and
// traffic reached under its lock.
#include "emulator/umockdev/umockdev_transport.h"

#include <umockdev.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

#include "emulator/umockdev/umockdev_transport_internal.h"

namespace zel::emulator {

namespace {
// umockdev keeps the testbed's directory in the process environment, so a
// second testbed would quietly take the first one's place.
std::atomic<bool> instanceExists{false};
}  // namespace

UmockdevTransport::UmockdevTransport(InstrumentConfig config, UsbIds ids) : model_(std::move(config)), ids_(ids) {
  if (instanceExists.exchange(true)) {
    throw std::runtime_error("only one emulated instrument can exist in a process");
  }
  testbed_ = umockdev_testbed_new();
  if (testbed_ == nullptr) {
    instanceExists = false;
    throw std::runtime_error("umockdev could not create a testbed");
  }
  gchar* root = umockdev_testbed_get_root_dir(testbed_);
  rootDir_ = root;
  g_free(root);
  handler_ = umockdev_ioctl_base_new();
  try {
    findWorker();
    g_signal_connect(handler_, "handle-ioctl", G_CALLBACK(handleIoctl), this);
    g_signal_connect(handler_, "client-connected", G_CALLBACK(clientConnected), this);
    inWorker([this] {
      std::lock_guard<std::mutex> lock(mutex_);
      addDevice();
    });
  } catch (...) {
    g_signal_handlers_disconnect_by_data(handler_, this);
    g_object_unref(testbed_);
    g_object_unref(handler_);
    if (worker_ != nullptr) {
      g_main_context_unref(worker_);
    }
    instanceExists = false;
    throw;
  }
}

UmockdevTransport::~UmockdevTransport() {
  // No new ioctl or client reaches this object from here on. The worker
  // thread stops with the testbed; clients it drops on the way out come
  // back through clientGone, which needs everything below intact.
  g_signal_handlers_disconnect_by_data(handler_, this);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  urbsChanged_.notify_all();
  g_object_unref(testbed_);
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto& [key, client] : clients_) {
    g_object_weak_unref(G_OBJECT(key), reinterpret_cast<GWeakNotify>(clientGone), client.get());
    for (Urb& urb : client->urbs) {
      umockdev_ioctl_data_unref(urb.data);
    }
  }
  clients_.clear();
  g_object_unref(handler_);
  g_main_context_unref(worker_);
  instanceExists = false;
}

void UmockdevTransport::addFault(const Fault& fault) {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.addFault(fault);
}

void UmockdevTransport::clearFaults() {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.clearFaults();
}

std::vector<TrafficRecord> UmockdevTransport::traffic() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return model_.traffic();
}

void UmockdevTransport::clearTraffic() {
  std::lock_guard<std::mutex> lock(mutex_);
  model_.clearTraffic();
  trafficReported_ = 0;
}

void UmockdevTransport::setTrafficObserver(TrafficObserver observer) {
  std::lock_guard<std::mutex> lock(mutex_);
  observer_ = std::move(observer);
  trafficReported_ = model_.traffic().size();
}

void UmockdevTransport::dropReportedTraffic() {
  std::lock_guard<std::mutex> lock(mutex_);
  keepTrafficHistory_ = false;
  reportNewTraffic();
}

bool UmockdevTransport::waitUntilDisconnected(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return clientsChanged_.wait_for(lock, limit, [this] { return clients_.empty(); });
}

void UmockdevTransport::reportNewTraffic() {
  const std::vector<TrafficRecord>& traffic = model_.traffic();
  if (trafficReported_ > traffic.size()) {
    trafficReported_ = 0;
  }
  if (observer_) {
    for (size_t i = trafficReported_; i < traffic.size(); ++i) {
      observer_(traffic[i]);
    }
  }
  trafficReported_ = traffic.size();
  if (!keepTrafficHistory_) {
    model_.clearTraffic();
    trafficReported_ = 0;
  }
}

void UmockdevTransport::clientConnected(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* ioctlClient, void* self) {
  auto* owner = static_cast<UmockdevTransport*>(self);
  auto client = std::make_unique<Client>();
  client->owner = owner;
  client->key = ioctlClient;
  // umockdev does not signal a client that goes away; its last reference
  // going (the host closed the fd) is the only sign.
  g_object_weak_ref(G_OBJECT(ioctlClient), reinterpret_cast<GWeakNotify>(clientGone), client.get());
  std::lock_guard<std::mutex> lock(owner->mutex_);
  // The worker may see a host's next open() before its last close(): the
  // model serves one connection at a time, so the newer one supersedes the
  // others now rather than be cut short when their close arrives.
  for (auto& [key, older] : owner->clients_) {
    if (!older->superseded) {
      older->superseded = true;
      owner->model_.onDisconnect();
    }
  }
  owner->model_.onConnect();
  owner->clients_[ioctlClient] = std::move(client);
  owner->reportNewTraffic();
}

void UmockdevTransport::clientGone(void* data, void* /*whereTheClientWas*/) {
  auto* client = static_cast<Client*>(data);
  UmockdevTransport* owner = client->owner;
  std::lock_guard<std::mutex> lock(owner->mutex_);
  for (Urb& urb : client->urbs) {
    umockdev_ioctl_data_unref(urb.data);
  }
  if (!client->superseded) {
    owner->model_.onDisconnect();
  }
  owner->reportNewTraffic();
  owner->clients_.erase(client->key);  // frees client
  owner->clientsChanged_.notify_all();
}

}  // namespace zel::emulator
