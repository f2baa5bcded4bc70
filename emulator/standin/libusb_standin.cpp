// A stand-in for libusb-1.0 that presents the emulated instrument inside
// the host's own process: the libusb calls that libzel makes, each with
// libusb's documented results, answered by the instrument model. It is the
// transport where no device node can be emulated (Windows), and on Linux a
// second transport beside umockdev, held to the same behaviour by the same
// tests.
//
// The instrument is configured by zel-emulate's own options, which the
// runner hands over in the environment: ZEL_EMULATE_OPTIONS holds them one
// a line, read once, at the first libusb_init, by the same command-line
// reader (so a scene, faults, noise and timing mean what they mean there).
// Options that cannot be used end nothing: this is the host's process.
// Every libusb_init then fails with LIBUSB_ERROR_OTHER, saying why on
// stderr, and no instrument is found.
// On Windows the stand-in also serves the control channel, a named pipe
// whose name zel-emulate.exe puts in ZEL_EMULATE_CONTROL, from the moment
// the stand-in is loaded (control_pipe_windows.h).
//
// How model outcomes reach the host:
//   Stall     LIBUSB_ERROR_PIPE
//   Busy      LIBUSB_ERROR_BUSY (claiming)
//   NoAnswer  LIBUSB_ERROR_TIMEOUT once the host's time-out has passed
//   Gone      LIBUSB_ERROR_NO_DEVICE; the next open finds nothing
//   a reply longer than the host's buffer: LIBUSB_ERROR_OVERFLOW with the
//   part that fits; shorter: success with the short count.
// A reply due later (an integration time) is waited for, up to the host's
// time-out.
#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "emulator/cli/emulate_options.h"
#include "emulator/control/control_commands.h"
#include "emulator/model/instrument_model.h"
#include "emulator/standin/libusb_outcome.h"

#if defined(_WIN32)
#include <windows.h>

#include "emulator/control/control_pipe_windows.h"
#define ZEL_STANDIN_EXPORT __declspec(dllexport)
#else
#define ZEL_STANDIN_EXPORT __attribute__((visibility("default")))
#endif

using zel::emulator::EmulateOptions;
using zel::emulator::InReply;
using zel::emulator::InstrumentModel;
using zel::emulator::Outcome;
using zel::emulator::SetupPacket;

// libusb's handle and context are opaque to its callers; these are ours.
struct libusb_device_handle {
  bool claimed = false;
};
struct libusb_context {
  char unused = 0;
};

namespace {

constexpr const char* kOptionsVariable = "ZEL_EMULATE_OPTIONS";

struct Standin {
  std::mutex lock;
  std::optional<InstrumentModel> model;
  std::optional<std::string> refused;  // why ZEL_EMULATE_OPTIONS cannot be used
  zel::emulator::UsbIds ids{};
  libusb_context defaultContext;
  libusb_device_handle handle;
  bool open = false;
  // When the reply to the last request frame is ready.
  std::chrono::steady_clock::time_point replyReadyAt{};
};

Standin& standin() {
  static Standin instance;
  return instance;
}

// zel-emulate's options from the environment, one a line, read by its own
// command-line reader, or why they cannot be used. The runner has read
// them once already and refused a wrong one; they may also be set by hand.
std::optional<std::string> readOptions(EmulateOptions& options) {
  std::vector<std::string> words{"zel-emulate"};
  if (const char* text = std::getenv(kOptionsVariable)) {
    std::string all(text);
    size_t start = 0;
    while (start <= all.size() && !all.empty()) {
      const size_t end = all.find('\n', start);
      words.push_back(all.substr(start, end == std::string::npos ? std::string::npos : end - start));
      if (end == std::string::npos) {
        break;
      }
      start = end + 1;
    }
  }
  words.push_back("--");
  words.push_back("host");
  std::vector<char*> argv;
  for (std::string& word : words) {
    argv.push_back(word.data());
  }
  argv.push_back(nullptr);
  if (std::optional<std::string> refused =
          zel::emulator::parseOptions(static_cast<int>(words.size()), argv.data(), options)) {
    return refused;
  }
  if (options.help || options.version) {
    return std::string(options.help ? "--help" : "--version") + " shows nothing here: it is zel-emulate's own";
  }
  if (!options.displayProfile.empty()) {
    return std::string("--display: the emulated display is zel-emulate's on Linux; the libusb stand-in has none yet");
  }
  return std::nullopt;
}

// The model, made from the options at the first call; false when the
// options cannot be used (s.refused says why), at this call and every later
// one.
bool ensureModel(Standin& s) {
  if (s.model) {
    return true;
  }
  if (s.refused) {
    return false;
  }
  EmulateOptions options;
  s.refused = readOptions(options);
  if (s.refused) {
    return false;
  }
  s.ids = options.ids;
  s.model.emplace(options.config);
  for (const auto& fault : options.faults) {
    s.model->addFault(fault);
  }
  return true;
}

// Waits as the host's transfer would, then reports its time-out. libusb's
// time-out 0 means no time-out: such a transfer waits for good.
int timedOut(unsigned int timeoutMs) {
  if (timeoutMs == 0) {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(timeoutMs));
  return LIBUSB_ERROR_TIMEOUT;
}

// The control channel's commands act on the stand-in's model.
class StandinControl : public zel::emulator::ControlTarget {
 public:
  std::string withModel(const std::function<std::string(InstrumentModel&)>& fn) override {
    Standin& s = standin();
    std::lock_guard<std::mutex> held(s.lock);
    if (!ensureModel(s)) {
      return "error: no instrument: " + std::string(kOptionsVariable) + ": " + *s.refused;
    }
    return fn(*s.model);
  }
  void clearFaults() override {
    withModel([](InstrumentModel& model) {
      model.clearFaults();
      return std::string();
    });
  }
  // A transfer already waiting for its reply ends at its time-out.
  void unplug() override {
    withModel([](InstrumentModel& model) {
      model.unplug();
      return std::string();
    });
  }
  void replug() override {
    const std::string refused = withModel([](InstrumentModel& model) {
      model.replug();
      return std::string();
    });
    if (!refused.empty()) {
      throw std::runtime_error(refused.substr(std::strlen("error: ")));
    }
  }
};

bool ours(const Standin& s, const libusb_device_handle* handle) { return s.open && handle == &s.handle; }

int bulkIn(Standin& s, std::unique_lock<std::mutex>& held, unsigned char endpoint, unsigned char* data, int length,
           int* transferred, unsigned int timeoutMs) {
  const auto start = std::chrono::steady_clock::now();
  const size_t room = length > 0 ? static_cast<size_t>(length) : 0;
  const InReply reply = s.model->onBulkIn(endpoint, room);
  if (reply.outcome == Outcome::NoAnswer) {
    held.unlock();
    return timedOut(timeoutMs);
  }
  if (reply.outcome != Outcome::Ok) {
    return zel::emulator::toLibusb(reply.outcome);
  }
  if (s.replyReadyAt > start) {
    const auto due = s.replyReadyAt;
    held.unlock();
    if (timeoutMs != 0 && due - start > std::chrono::milliseconds(timeoutMs)) {
      return timedOut(timeoutMs);
    }
    std::this_thread::sleep_until(due);
    held.lock();
  }
  const size_t delivered = std::min(reply.bytes.size(), room);
  if (delivered > 0) {
    std::memcpy(data, reply.bytes.data(), delivered);
  }
  if (transferred != nullptr) {
    *transferred = static_cast<int>(delivered);
  }
  return reply.bytes.size() > room ? LIBUSB_ERROR_OVERFLOW : LIBUSB_SUCCESS;
}

}  // namespace

extern "C" {

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_init(libusb_context** context) {
  Standin& s = standin();
  std::lock_guard<std::mutex> held(s.lock);
  if (!ensureModel(s)) {
    // The host asked for nothing wrong, so not LIBUSB_ERROR_INVALID_PARAM:
    // what failed is the set-up around it, which only stderr can explain.
    std::fprintf(stderr, "libusb stand-in: %s: %s\n", kOptionsVariable, s.refused->c_str());
    return LIBUSB_ERROR_OTHER;
  }
  if (context != nullptr) {
    *context = &s.defaultContext;
  }
  return LIBUSB_SUCCESS;
}

// Nothing is held per context: the instrument outlives every one of them,
// as a real device outlives libusb's.
ZEL_STANDIN_EXPORT void LIBUSB_CALL libusb_exit(libusb_context* /*context*/) {}

ZEL_STANDIN_EXPORT libusb_device_handle* LIBUSB_CALL libusb_open_device_with_vid_pid(libusb_context* /*context*/,
                                                                                     uint16_t vendorId,
                                                                                     uint16_t productId) {
  Standin& s = standin();
  std::lock_guard<std::mutex> held(s.lock);
  if (!ensureModel(s) || !s.model->present() || vendorId != s.ids.vendorId || productId != s.ids.productId) {
    return nullptr;
  }
  // The model serves one connection at a time, as libzel opens them.
  if (s.open) {
    s.model->onDisconnect();
  }
  s.model->onConnect();
  s.open = true;
  s.handle = libusb_device_handle{};
  return &s.handle;
}

ZEL_STANDIN_EXPORT void LIBUSB_CALL libusb_close(libusb_device_handle* handle) {
  Standin& s = standin();
  std::lock_guard<std::mutex> held(s.lock);
  if (!ours(s, handle)) {
    return;
  }
  s.model->onDisconnect();
  s.open = false;
  // Nothing reads the model's record of the traffic here: a host that
  // reads for days must not grow with it.
  s.model->clearTraffic();
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_claim_interface(libusb_device_handle* handle, int interfaceNumber) {
  Standin& s = standin();
  std::lock_guard<std::mutex> held(s.lock);
  if (!ours(s, handle)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (interfaceNumber < 0 || interfaceNumber > 255) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  if (!s.model->present()) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  const Outcome outcome = s.model->onClaim(static_cast<uint8_t>(interfaceNumber));
  handle->claimed = outcome == Outcome::Ok;
  return outcome == Outcome::NoAnswer ? LIBUSB_ERROR_IO : zel::emulator::toLibusb(outcome);
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_release_interface(libusb_device_handle* handle, int interfaceNumber) {
  Standin& s = standin();
  std::lock_guard<std::mutex> held(s.lock);
  if (!ours(s, handle)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!handle->claimed) {
    return LIBUSB_ERROR_NOT_FOUND;
  }
  handle->claimed = false;
  if (!s.model->present()) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  s.model->onRelease(static_cast<uint8_t>(interfaceNumber));
  return LIBUSB_SUCCESS;
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_control_transfer(libusb_device_handle* handle, uint8_t requestType,
                                                           uint8_t request, uint16_t value, uint16_t index,
                                                           unsigned char* /*data*/, uint16_t length,
                                                           unsigned int timeoutMs) {
  Standin& s = standin();
  std::unique_lock<std::mutex> held(s.lock);
  if (!ours(s, handle)) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!s.model->present()) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  const Outcome outcome = s.model->onControl(SetupPacket{requestType, request, value, index, length});
  if (outcome == Outcome::NoAnswer) {
    held.unlock();
    return timedOut(timeoutMs);
  }
  // Only requests without a data stage exist in this protocol: 0 bytes.
  return outcome == Outcome::Ok ? 0 : zel::emulator::toLibusb(outcome);
}

ZEL_STANDIN_EXPORT int LIBUSB_CALL libusb_bulk_transfer(libusb_device_handle* handle, unsigned char endpoint,
                                                        unsigned char* data, int length, int* transferred,
                                                        unsigned int timeoutMs) {
  Standin& s = standin();
  std::unique_lock<std::mutex> held(s.lock);
  if (transferred != nullptr) {
    *transferred = 0;
  }
  if (!ours(s, handle) || length < 0) {
    return LIBUSB_ERROR_INVALID_PARAM;
  }
  if (!s.model->present()) {
    return LIBUSB_ERROR_NO_DEVICE;
  }
  if ((endpoint & LIBUSB_ENDPOINT_IN) != 0) {
    return bulkIn(s, held, endpoint, data, length, transferred, timeoutMs);
  }
  const Outcome outcome = s.model->onBulkOut(endpoint, data, static_cast<size_t>(length));
  s.replyReadyAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.model->pendingReplyDelayMs());
  if (outcome == Outcome::NoAnswer) {
    held.unlock();
    return timedOut(timeoutMs);
  }
  if (outcome == Outcome::Ok && transferred != nullptr) {
    *transferred = length;
  }
  return zel::emulator::toLibusb(outcome);
}

#if defined(_WIN32)
BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, LPVOID /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    if (const char* name = std::getenv("ZEL_EMULATE_CONTROL")) {
      static StandinControl control;
      zel::emulator::startControlPipe(name, control);
    }
  }
  return TRUE;
}
#endif

}  // extern "C"
