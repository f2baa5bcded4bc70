// The umockdev side of the emulated instrument: the testbed with the device
// plugged in, and the usbdevfs ioctls (claims, URBs) served from the model.
#include "emulator/umockdev/umockdev_transport.h"

#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <umockdev.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "emulator/capture/replay.h"
#include "emulator/usb/usb_description.h"
#include "zel_config.h"

namespace zel::emulator {

namespace {

// A pending URB makes libusb poll for it without pause (the node is a plain
// file, always ready); after the first empty answer, slow it down: 1 ms
// after the second, a millisecond more after each further one, up to 5 ms.
// A reply that never comes (the host's time-out) then costs a few per cent
// of a core, and the host notices its time-out at most 5 ms late.
constexpr auto kEmptyReapPause = std::chrono::milliseconds(1);
constexpr unsigned kLongestEmptyReapPauses = 5;
// A reply that is due later (an integration time) is waited for inside the
// host's poll for it, in steps of at most this long: the host's thread
// sleeps instead of polling, and the worker stays free for other clients.
constexpr auto kLongestReapWait = std::chrono::milliseconds(50);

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

struct IoctlData {
  explicit IoctlData(UMockdevIoctlData* resolved) : data(resolved) {}
  ~IoctlData() {
    if (data != nullptr) {
      umockdev_ioctl_data_unref(data);
    }
  }
  IoctlData(const IoctlData&) = delete;
  IoctlData& operator=(const IoctlData&) = delete;
  UMockdevIoctlData* data;
};

UMockdevIoctlData* resolve(UMockdevIoctlData* parent, size_t offset, size_t length) {
  GError* error = nullptr;
  UMockdevIoctlData* data = umockdev_ioctl_data_resolve(parent, offset, length, &error);
  if (error != nullptr) {
    g_error_free(error);
  }
  return data;
}

// How long the worker may take to notice our own connection at the start.
constexpr auto kLongestWorkerProbe = std::chrono::seconds(10);

// The worker's context, as our connection at the start meets it there.
struct WorkerProbe {
  std::mutex mutex;
  std::condition_variable found;
  GMainContext* context = nullptr;
};

void probeConnected(UMockdevIoctlBase* /*handler*/, UMockdevIoctlClient* /*client*/, void* data) {
  auto* probe = static_cast<WorkerProbe*>(data);
  std::lock_guard<std::mutex> lock(probe->mutex);
  if (probe->context == nullptr) {
    probe->context = g_main_context_ref_thread_default();
  }
  probe->found.notify_all();
}

// A call handed to the worker thread, and its end.
struct WorkerCall {
  const std::function<void()>* fn = nullptr;
  std::mutex mutex;
  std::condition_variable ended;
  bool done = false;
  std::exception_ptr error;
};

gboolean runWorkerCall(void* data) {
  auto* call = static_cast<WorkerCall*>(data);
  std::exception_ptr error;
  try {
    (*call->fn)();
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(call->mutex);
  call->error = error;
  call->done = true;
  call->ended.notify_all();
  return G_SOURCE_REMOVE;
}

void fail(UMockdevIoctlClient* client, int error) { umockdev_ioctl_client_complete(client, -1, error); }
void succeed(UMockdevIoctlClient* client) { umockdev_ioctl_client_complete(client, 0, 0); }

}  // namespace

bool preloadActive() {
  // umockdev_in_mock_environment() caches its first answer, which is wrong
  // when asked before a testbed exists; the preload itself is the fact.
  const char* preload = std::getenv("LD_PRELOAD");
  return preload != nullptr && std::strstr(preload, "libumockdev-preload") != nullptr;
}

// A URB the host submitted and has not reaped yet. Its status, length and
// IN data are written into the client's copy when the host reaps it.
struct UmockdevTransport::Urb {
  UMockdevIoctlData* data = nullptr;  // our reference on the resolved URB
  bool done = false;
  // Finished, but handed back only from readyAt on (status and data are
  // in place already).
  bool delayed = false;
  std::chrono::steady_clock::time_point readyAt{};
};

// One open file descriptor on the node: one libusb device handle.
struct UmockdevTransport::Client {
  UmockdevTransport* owner = nullptr;
  UMockdevIoctlClient* key = nullptr;
  std::vector<Urb> urbs;
  unsigned emptyReaps = 0;
  bool superseded = false;  // the model has been told it is gone
  // When the reply to the last request frame is ready.
  std::chrono::steady_clock::time_point replyReadyAt{};
};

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

void UmockdevTransport::findWorker() {
  GError* error = nullptr;
  if (!umockdev_testbed_attach_ioctl(testbed_, kDevNode, handler_, &error)) {
    const std::string message = error != nullptr ? error->message : "unknown error";
    g_clear_error(&error);
    throw std::runtime_error("umockdev could not attach the ioctl handler: " + message);
  }
  handlerAttached_ = true;
  // umockdev names the context of its worker nowhere; a connection of ours
  // to the node's socket is met in that thread, which tells it.
  WorkerProbe probe;
  const gulong probing = g_signal_connect(handler_, "client-connected", G_CALLBACK(probeConnected), &probe);
  const std::string socketPath = rootDir_ + "/ioctl" + kDevNode;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  {
    // Held from before the connection: the worker takes it only after
    // everything this thread made of the testbed, and is seen to.
    std::unique_lock<std::mutex> lock(probe.mutex);
    if (fd >= 0 && socketPath.size() < sizeof address.sun_path) {
      std::memcpy(address.sun_path, socketPath.c_str(), socketPath.size() + 1);
      if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        probe.found.wait_for(lock, kLongestWorkerProbe, [&] { return probe.context != nullptr; });
      }
    }
    worker_ = probe.context;
    probe.context = nullptr;
  }
  if (fd >= 0) {
    close(fd);
  }
  g_signal_handler_disconnect(handler_, probing);
  if (worker_ == nullptr) {
    throw std::runtime_error("umockdev's worker did not answer on " + socketPath);
  }
}

void UmockdevTransport::inWorker(const std::function<void()>& fn) {
  if (g_main_context_is_owner(worker_)) {
    fn();
    return;
  }
  WorkerCall call;
  call.fn = &fn;
  g_main_context_invoke(worker_, runWorkerCall, &call);
  std::unique_lock<std::mutex> lock(call.mutex);
  call.ended.wait(lock, [&] { return call.done; });
  if (call.error) {
    std::rethrow_exception(call.error);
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

void UmockdevTransport::answerFrom(ReplaySession* replay) {
  std::lock_guard<std::mutex> lock(mutex_);
  replay_ = replay;
}

Outcome UmockdevTransport::replayUrb(uint8_t type, uint8_t endpoint, const uint8_t* bytes, size_t length,
                                     InReply& reply) {
  TrafficRecord record(TrafficRecord::Kind::Control);
  if (type == USBDEVFS_URB_TYPE_CONTROL) {
    record.setup = decodeSetupPacket(bytes);
    record.outcome = replay_->onControl(record.setup);
  } else if ((endpoint & 0x80u) == 0) {
    record.kind = TrafficRecord::Kind::BulkOut;
    record.bytes.assign(bytes, bytes + length);
    record.outcome = replay_->onBulkOut(endpoint, bytes, length);
  } else {
    record.kind = TrafficRecord::Kind::BulkIn;
    reply = replay_->onBulkIn(endpoint, length);
    record.bytes = reply.bytes;
    record.requestedLength = length;
    record.outcome = reply.outcome;
  }
  record.endpoint = endpoint;
  reportNewTraffic();
  if (observer_) {
    observer_(record);
  }
  if (record.outcome == Outcome::Gone) {
    model_.unplug();
  }
  return record.outcome;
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

bool UmockdevTransport::waitUntilDisconnected(std::chrono::milliseconds limit) {
  std::unique_lock<std::mutex> lock(mutex_);
  return clientsChanged_.wait_for(lock, limit, [this] { return clients_.empty(); });
}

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

void UmockdevTransport::followModelPresence() {
  if (!model_.present()) {
    removeDevice();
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
  UMockdevIoctlData* arg = umockdev_ioctl_client_get_arg(ioctlClient);
  const unsigned long request = umockdev_ioctl_client_get_request(ioctlClient);
  switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
      IoctlData caps(resolve(arg, 0, sizeof(uint32_t)));
      if (caps.data == nullptr) {
        fail(ioctlClient, EFAULT);
        return true;
      }
      const uint32_t value = USBDEVFS_CAP_ZERO_PACKET | USBDEVFS_CAP_BULK_CONTINUATION |
                             USBDEVFS_CAP_NO_PACKET_SIZE_LIM | USBDEVFS_CAP_REAP_AFTER_DISCONNECT;
      std::memcpy(caps.data->data, &value, sizeof value);
      succeed(ioctlClient);
      return true;
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_RELEASEINTERFACE: {
      IoctlData number(resolve(arg, 0, sizeof(unsigned int)));
      if (number.data == nullptr) {
        fail(ioctlClient, EFAULT);
        return true;
      }
      unsigned int interfaceNumber = 0;
      std::memcpy(&interfaceNumber, number.data->data, sizeof interfaceNumber);
      const auto iface = static_cast<uint8_t>(interfaceNumber);
      if (request == USBDEVFS_RELEASEINTERFACE) {
        model_.onRelease(iface);
        succeed(ioctlClient);
      } else {
        const Outcome outcome = model_.onClaim(iface);
        if (outcome == Outcome::Ok) {
          succeed(ioctlClient);
        } else {
          fail(ioctlClient, outcome == Outcome::Gone ? ENODEV : EBUSY);
        }
      }
      reportNewTraffic();
      followModelPresence();
      return true;
    }
    case USBDEVFS_SUBMITURB:
      submitUrb(client, ioctlClient);
      reportNewTraffic();
      followModelPresence();
      return true;
    case USBDEVFS_REAPURBNDELAY: {
      reapUrb(client, ioctlClient, lock);
      if (client.emptyReaps > 1) {
        // Before this client's next ioctl is read; an unplug cuts it short.
        const unsigned pauses = std::min(client.emptyReaps - 1, kLongestEmptyReapPauses);
        urbsChanged_.wait_for(lock, pauses * kEmptyReapPause, [&] {
          return stopping_ ||
                 std::any_of(client.urbs.begin(), client.urbs.end(), [](const Urb& urb) { return urb.done; });
        });
      }
      return true;
    }
    case USBDEVFS_DISCARDURB:
      discardUrb(client, ioctlClient);
      return true;
    default:
      return false;
  }
}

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
      client.replyReadyAt =
          std::chrono::steady_clock::now() + std::chrono::milliseconds(replay_->pendingReplyDelayMs());
    } else if (bulk) {
      deliver(reply);
    }
  } else if (urb->type == USBDEVFS_URB_TYPE_CONTROL && bufferLength >= kSetupPacketSize) {
    // Only requests without a data stage exist in this protocol.
    outcome = model_.onControl(decodeSetupPacket(bytes));
  } else if (urb->type == USBDEVFS_URB_TYPE_BULK && (urb->endpoint & 0x80u) == 0) {
    outcome = model_.onBulkOut(urb->endpoint, bytes, bufferLength);
    actualLength = static_cast<int>(bufferLength);
    client.replyReadyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(model_.pendingReplyDelayMs());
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
    if (isReply && outcome != Outcome::Gone && std::chrono::steady_clock::now() < client.replyReadyAt) {
      pending.done = false;
      pending.delayed = true;
      pending.readyAt = client.replyReadyAt;
    }
  }
  client.urbs.push_back(pending);
  succeed(ioctlClient);
}

bool UmockdevTransport::releaseDueUrbs(Client& client) {
  const auto now = std::chrono::steady_clock::now();
  bool waiting = false;
  for (Urb& urb : client.urbs) {
    if (urb.delayed && now >= urb.readyAt) {
      urb.delayed = false;
      urb.done = true;
    }
    waiting = waiting || urb.delayed;
  }
  return waiting;
}

void UmockdevTransport::reapUrb(Client& client, UMockdevIoctlClient* ioctlClient, std::unique_lock<std::mutex>& lock) {
  auto isDone = [](const Urb& urb) { return urb.done; };
  if (releaseDueUrbs(client) && std::none_of(client.urbs.begin(), client.urbs.end(), isDone)) {
    // Wait for the reply here rather than have the host ask ten thousand
    // times a second; an unplug or the end of the emulation cuts it short.
    std::chrono::steady_clock::time_point due = std::chrono::steady_clock::time_point::max();
    for (const Urb& urb : client.urbs) {
      if (urb.delayed && urb.readyAt < due) {
        due = urb.readyAt;
      }
    }
    const auto until = std::min(due, std::chrono::steady_clock::now() + kLongestReapWait);
    urbsChanged_.wait_until(lock, until, [&] {
      return stopping_ || std::any_of(client.urbs.begin(), client.urbs.end(), isDone) ||
             std::chrono::steady_clock::now() >= due;
    });
    releaseDueUrbs(client);
    // Waited already: no further pause for this answer.
    client.emptyReaps = 0;
  }
  const auto done = std::find_if(client.urbs.begin(), client.urbs.end(), isDone);
  if (done == client.urbs.end()) {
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
    if (!urb.done && urb.data->client_addr == address) {
      auto* record = reinterpret_cast<usbdevfs_urb*>(urb.data->data);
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
