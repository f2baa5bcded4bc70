// umockdev's worker thread, the testbed's one owner: finding its context at
// the start, and handing it calls from other threads.
#include <sys/socket.h>
#include <sys/un.h>
#include <umockdev.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>

#include "emulator/umockdev/umockdev_transport.h"
#include "emulator/usb/usb_description.h"

namespace zel::emulator {

namespace {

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
  const std::function<void()>* fn = nullptr;
  {
    // Taken only once the caller waits: see inWorker.
    std::lock_guard<std::mutex> lock(call->mutex);
    fn = call->fn;
  }
  std::exception_ptr error;
  try {
    (*fn)();
  } catch (...) {
    error = std::current_exception();
  }
  std::lock_guard<std::mutex> lock(call->mutex);
  call->error = error;
  call->done = true;
  call->ended.notify_all();
  return G_SOURCE_REMOVE;
}

}  // namespace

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
  // The lock is held from before the hand-off until the wait lets it go,
  // so the worker takes it only after everything this thread did for the
  // call, glib's own source for it included. glib's locks are futexes that
  // ThreadSanitizer cannot see; this one it can.
  WorkerCall call;
  std::unique_lock<std::mutex> lock(call.mutex);
  call.fn = &fn;
  g_main_context_invoke(worker_, runWorkerCall, &call);
  call.ended.wait(lock, [&] { return call.done; });
  if (call.error) {
    std::rethrow_exception(call.error);
  }
}

}  // namespace zel::emulator
