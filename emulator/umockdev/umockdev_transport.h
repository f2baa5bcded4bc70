// The instrument model behind real libusb: a umockdev testbed with one
// emulated USB device whose usbdevfs ioctls are answered from an
// InstrumentModel.
//
// Two ways to use it:
//  - in one process: construct an UmockdevTransport, then use libusb (or a
//    library on top of it) in the same process. The process must run with
//    libumockdev-preload.so.0 in LD_PRELOAD, e.g. under umockdev-wrapper;
//    preloadActive() tells whether it does.
//  - parent and child: construct it in the parent, then start any program
//    with LD_PRELOAD=libumockdev-preload.so.0; it inherits UMOCKDEV_DIR
//    from the parent's environment (set by the constructor) and its ioctls
//    are served by the parent. This is what zel-emulate does.
//
// The ioctls are served in umockdev's own worker thread, so every access to
// the model goes through this class, under one lock: withModel(), traffic(),
// addFault() and friends are safe to call from any thread at any time.
// The testbed has one owner, that worker thread: unplug() and replug() from
// any other thread hand their change of the testbed to it and wait for it.
//
// The reply to a request whose model reply is due later (the integration
// time of a measurement) stays pending until then; the host's poll for it
// is answered after a wait, so that the wait costs no busy loop.
//
// How model outcomes reach the host through libusb:
//   Stall     the URB completes with -EPIPE       LIBUSB_ERROR_PIPE
//   Busy      claiming fails with EBUSY           LIBUSB_ERROR_BUSY
//   NoAnswer  the URB stays pending until libusb discards it at its
//             time-out                            LIBUSB_ERROR_TIMEOUT
//   Gone      the URB completes with -ESHUTDOWN (a claim fails with
//             ENODEV) and the device is removed   LIBUSB_ERROR_NO_DEVICE;
//                                                 the next open finds nothing
//             (in a fresh libusb context; one kept across the unplug hears
//             of it only in one-process use, where a remove uevent can be
//             sent)
//   an IN reply longer than the host's buffer: -EOVERFLOW with the part that
//   fits (LIBUSB_ERROR_OVERFLOW); shorter: success with the short count.
//
// The model serves one connection (open file descriptor) at a time, as the
// library uses it: a new connection ends the model's view of any older one.
//
// Only one UmockdevTransport may exist in a process at a time: umockdev
// keeps its testbed directory in the process environment.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "emulator/model/instrument_model.h"
#include "emulator/model/traffic_log.h"
#include "emulator/usb/usb_description.h"

typedef struct _UMockdevTestbed UMockdevTestbed;
typedef struct _UMockdevIoctlBase UMockdevIoctlBase;
typedef struct _UMockdevIoctlClient UMockdevIoctlClient;
typedef struct _GMainContext GMainContext;

namespace zel::emulator {

class ReplaySession;

// True when this process runs with umockdev's preload library, the
// condition for talking to an UmockdevTransport from this process.
bool preloadActive();

class UmockdevTransport {
 public:
  // Called with each exchange as the model records it, in the worker thread
  // and under the model's lock: it must not call back into this object.
  using TrafficObserver = std::function<void(const TrafficRecord&)>;

  // Creates the testbed and plugs the device in. Throws std::runtime_error
  // when another instance exists in this process or umockdev refuses.
  explicit UmockdevTransport(InstrumentConfig config = defaultConfig(), UsbIds ids = defaultUsbIds());
  ~UmockdevTransport();
  UmockdevTransport(const UmockdevTransport&) = delete;
  UmockdevTransport& operator=(const UmockdevTransport&) = delete;

  // Runs fn(InstrumentModel&) under the model's lock and returns its result:
  // the way to configure the model or to read anything from it. To take the
  // device off the bus, use unplug() and replug() below rather than the
  // model's own, which know nothing of the testbed.
  template <typename Fn>
  decltype(auto) withModel(Fn&& fn) {
    std::lock_guard<std::mutex> lock(mutex_);
    return fn(model_);
  }

  void addFault(const Fault& fault);
  void clearFaults();
  // A copy of what the model recorded so far (since dropReportedTraffic(),
  // only what is not reported yet).
  std::vector<TrafficRecord> traffic() const;
  // From now on the model keeps no record once the observer has seen it (or
  // at once when there is no observer), so that memory stays flat over a
  // session of any length. The full history is kept until this is called:
  // the tests read it.
  void dropReportedTraffic();
  void clearTraffic();
  void setTrafficObserver(TrafficObserver observer);
  // From now on the host's control and bulk transfers are answered from a
  // recorded session instead of the model (which still sees connections
  // and claims), and reach the traffic observer as they are answered. The
  // session must outlive this object or be taken back with nullptr.
  void answerFrom(ReplaySession* replay);

  // Takes the device off the bus (the next open finds nothing; a transfer
  // still waiting for its reply ends as on a pulled cable) and puts it
  // back. A Gone outcome of the model unplugs it by itself.
  void unplug();
  void replug();
  bool plugged() const;

  // A host's close() reaches the worker thread a little later than the
  // host's next instruction: waits until every connection has been seen to
  // go (true), or gives up after limit (false). Call it before asserting on
  // the Disconnect records of the traffic.
  bool waitUntilDisconnected(std::chrono::milliseconds limit = std::chrono::seconds(10));

  // The device node the host opens, e.g. /dev/bus/usb/001/002.
  static const char* devNode();

  // The testbed directory that a child process needs as UMOCKDEV_DIR.
  std::string umockdevDir() const;

 private:
  // Defined in umockdev_transport_internal.h.
  struct Urb;
  struct Client;

  // The testbed's device (umockdev_testbed.cpp).
  void addDevice();
  void removeDevice();
  void followModelPresence();

  // umockdev's worker thread (umockdev_worker.cpp).
  // Learns umockdev's worker context from a connection of our own, before
  // any host connects.
  void findWorker();
  // Runs fn in the worker thread (at once when called there) and waits for
  // it; an exception it throws is rethrown here.
  void inWorker(const std::function<void()>& fn);

  // The host's connections and their traffic (umockdev_transport.cpp).
  static void clientConnected(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  static void clientGone(void* data, void* whereTheClientWas);
  void reportNewTraffic();

  // The usbdevfs ioctls (usbdevfs_ioctls.cpp).
  static int handleIoctl(UMockdevIoctlBase* handler, UMockdevIoctlClient* client, void* self);
  bool serve(UMockdevIoctlClient* ioctlClient);
  void claimOrRelease(UMockdevIoctlClient* ioctlClient, unsigned long request);
  void submitUrb(Client& client, UMockdevIoctlClient* ioctlClient);
  void reapUrb(Client& client, UMockdevIoctlClient* ioctlClient, std::unique_lock<std::mutex>& lock);
  void discardUrb(Client& client, UMockdevIoctlClient* ioctlClient);

  // When a finished URB is handed back (urb_timing.cpp).
  // The reply to the request frame just sent is ready delayMs from now.
  static void replyDueIn(Client& client, unsigned delayMs);
  // Keeps a finished reply URB back until the client's reply is ready.
  static void holdUntilReplyReady(const Client& client, Urb& urb);
  // Marks the delayed URBs whose time has come as done; true when some
  // are still to come.
  static bool releaseDueUrbs(Client& client);
  // With nothing to hand back but a delayed URB, waits for it (a step at
  // most) under the lock's mutex, which it lets go meanwhile.
  void waitForDueUrb(Client& client, std::unique_lock<std::mutex>& lock);
  // Slows down a host that keeps reaping with nothing to reap.
  void pauseAfterEmptyReap(Client& client, std::unique_lock<std::mutex>& lock);

  // A recorded session's answers (urb_replay.cpp).
  // The replay's answer to a URB, recorded for the observer.
  Outcome replayUrb(uint8_t type, uint8_t endpoint, const uint8_t* bytes, size_t length, InReply& reply);

  mutable std::mutex mutex_;
  std::condition_variable clientsChanged_;
  std::condition_variable urbsChanged_;
  bool stopping_ = false;
  InstrumentModel model_;
  UsbIds ids_;
  UMockdevTestbed* testbed_ = nullptr;
  UMockdevIoctlBase* handler_ = nullptr;
  GMainContext* worker_ = nullptr;  // our reference on the worker's context
  std::string rootDir_;
  std::map<UMockdevIoctlClient*, std::unique_ptr<Client>> clients_;
  bool plugged_ = false;
  bool handlerAttached_ = false;
  size_t trafficReported_ = 0;
  bool keepTrafficHistory_ = true;
  TrafficObserver observer_;
  ReplaySession* replay_ = nullptr;
};

}  // namespace zel::emulator
